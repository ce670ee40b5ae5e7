// Builds and blends skeletons from arbitrary frames, fractions and skeleton bytes: the input is
// two frame numbers, a fraction, a flags byte and then the bytes of two skeletons.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "SkeletalExample.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/models/animations/Animations.h"
#include "engine/renderer/models/iqm/IqmModel.h"
#include "engine/renderer/models/skeletons/Skeletons.h"

namespace {

// Holds the animations for the whole run. The IQM entries point into iqm and still, so these must
// live as long as the entries.
struct Fixture {
  std::unique_ptr<IQModel_t> iqm;
  animation_t md5Entry{};
  animation_t iqmEntry{};
  animation_t iqmStill{};  // the same animation, not looping
  IQAnim_t still{};
};

Fixture* fixture;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  fixture = new Fixture;
  const ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  const std::string text = ModelWriter::WriteMd5Anim(model, model.animations[0]);
  fixture->md5Entry.type = AT_MD5;
  fixture->md5Entry.md5 = std::make_unique<MD5Animation>();
  // Aborting here keeps a broken example from passing as a run that tests nothing.
  if (!R_ReadMD5Animation(text.c_str(), "fuzz.md5anim", *fixture->md5Entry.md5)) std::abort();
  const std::string iqm = ModelWriter::WriteIqm(model);
  fixture->iqm =
      R_ReadIQModel({reinterpret_cast<const uint8_t*>(iqm.data()), iqm.size()}, "fuzz.iqm");
  if (!fixture->iqm) std::abort();
  fixture->iqmEntry.type = AT_IQM;
  fixture->iqmEntry.iqm = &fixture->iqm->anims[0];
  // The copy shares the poses of the model and differs in two things: frames clamp instead of
  // wrapping, and the branch without per-frame bounds is taken.
  fixture->still = fixture->iqm->anims[0];
  fixture->still.flags = 0;
  fixture->still.bounds = nullptr;
  fixture->iqmStill.type = AT_IQM;
  fixture->iqmStill.iqm = &fixture->still;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int32_t start = 0, end = 0;
  float fraction = 0;
  uint8_t flags = 0;
  // 4 + 4 + 4 + 1 = 13 bytes; shorter inputs are ignored.
  const std::size_t header = 2 * sizeof(int32_t) + sizeof(float) + 1;
  if (size < header) return 0;
  std::memcpy(&start, data, 4);
  std::memcpy(&end, data + 4, 4);
  std::memcpy(&fraction, data + 8, 4);
  flags = data[12];
  data += header;
  size -= header;

  static refSkeleton_t skeleton, other;
  // The skeletons are static, so they are cleared for each input. Bytes the input does not supply
  // stay zero and nothing carries over from the run before.
  std::memset(&skeleton, 0, sizeof skeleton);
  std::memset(&other, 0, sizeof other);
  const std::size_t first = std::min(size, sizeof skeleton);
  std::memcpy(&skeleton, data, first);
  std::memcpy(&other, data + first, std::min(size - first, sizeof other));

  const animation_t* entries[] = {&fixture->md5Entry, &fixture->iqmEntry, &fixture->iqmStill};
  // Bit 2 chooses which skeleton is built over; the other one keeps its raw input bytes for the
  // blend.
  refSkeleton_t* target = (flags & 4) ? &skeleton : &other;
  // The low two bits 0 to 3 select entries 0, 1, 2 and 0 again, and bit 3 clears the origin. These
  // entries are loaded, so a build must succeed for whatever frames and fraction come in. The
  // blend's result is ignored, since arbitrary bone counts may rightly be refused.
  if (!R_BuildSkeleton(*target, *entries[(flags & 3) % 3], start, end, fraction, flags & 8))
    std::abort();
  RE_BlendSkeleton(&skeleton, &other, fraction);
  return 0;
}
