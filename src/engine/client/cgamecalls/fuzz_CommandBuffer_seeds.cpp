// The seed corpus of fuzz_CommandBuffer: rings the module's own writer fills with the records of
// one frame (sounds, a cleared scene, entities with and without bones, polygons, a light, a view,
// 2D drawing), stored as the target reads them: the writer offset, then the data area.

#include <string>
#include <vector>

#include "common/ipc/Channel.h"
#include "common/vm/CommandBufferWriter.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "engine/core/tests/FuzzSupport.h"

namespace {

using namespace CGame;

// Both must agree with the ring layout the writer uses: the writer offset at byte 64 of the
// memory, the data area from byte 128. A mismatch would put the wrong bytes in every seed.
constexpr uint32_t kHeader = 128;
constexpr uint32_t kWriterAt = 64;

class Ring {
 public:
  explicit Ring(uint32_t dataSize) : size_(kHeader + dataSize) {
    writer_.Attach(IPC::SharedMemory::Map(IPC::SharedMemory::Create(size_), size_));
  }
  // Writes the message id, then the arguments as Msg::Arguments lists them. Nothing consumes the
  // ring here, so all records of one Ring have to fit its data area; a failed append aborts
  // instead of storing a seed that lacks a record.
  template <typename Msg, typename... Args>
  Ring& Add(const Args&... args) {
    IPC::Writer message;
    message.Write<uint32_t>(Msg::id);
    IPC::WriteMembers<typename Msg::Arguments>(message, args...);
    if (!writer_.Append(message)) std::abort();
    return *this;
  }
  // The whole data area goes in, unused tail included, so the target builds a ring of the same
  // size: sounds gives 4 + 512 = 516 bytes, and 512 lies within the target's bounds.
  std::string Seed() const {
    const auto* base = static_cast<const uint8_t*>(writer_.Memory().Base());
    std::string seed(reinterpret_cast<const char*>(base + kWriterAt), 4);
    seed.append(reinterpret_cast<const char*>(base + kHeader), size_ - kHeader);
    return seed;
  }

 private:
  uint32_t size_;
  IPC::CommandBufferWriter writer_;
};

std::vector<PolyVert> Verts(int n) { return std::vector<PolyVert>(std::size_t(n), PolyVert{}); }

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  const Vec3 origin{1, 2, 3};

  Ring sounds(512);
  sounds.Add<StartSoundMsg>(true, origin, int32_t(1), int32_t(2))
      .Add<AddLoopingSoundMsg>(int32_t(3), int32_t(4))
      .Add<StopLoopingSoundMsg>(int32_t(3))
      .Add<RespatializeMsg>(int32_t(0), Axis{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}})
      .Add<StartBackgroundTrackMsg>(std::string("music/a"), std::string("music/b"))
      .Add<SetReverbMsg>(int32_t(1), std::string("cave"), 0.5f);
  FuzzSupport::WriteSeed(directory, "sounds", sounds.Seed());

  static RefEntity entity{};
  Ring scene(8192);
  scene.Add<ClearSceneMsg>().Add<AddRefEntityToSceneMsg>(entity);
  // The first entity's record is already in the ring, so this changes only the next one: one
  // entity goes in without bones, one with 4.
  entity.skeleton.numBones = 4;
  // The six vertices of the second polygon record are 2 polygons of 3; the counts have to agree
  // with the list for the record to be accepted.
  scene.Add<AddRefEntityToSceneMsg>(entity)
      .Add<AddPolyToSceneMsg>(int32_t(1), Verts(3))
      .Add<AddPolysToSceneMsg>(int32_t(1), Verts(6), int32_t(3), int32_t(2))
      .Add<AddLightToSceneMsg>(origin, 100.0f, 1.0f, 1.0f, 1.0f, 1.0f, int32_t(0), int32_t(0))
      .Add<AddScaledLightToSceneMsg>(origin, 100.0f, 1.0f, 1.0f, 1.0f)
      .Add<RenderSceneMsg>(RefDef{});
  FuzzSupport::WriteSeed(directory, "scene", scene.Seed());

  Ring draw(1024);
  draw.Add<SetColorMsg>(Color4{1, 1, 1, 1})
      .Add<SetClipRegionMsg>(Color4{0, 0, 100, 100})
      .Add<DrawStretchPicMsg>(0.0f, 0.0f, 8.0f, 8.0f, 0.0f, 0.0f, 1.0f, 1.0f, int32_t(1))
      .Add<ResetClipRegionMsg>()
      .Add<Add2dPolysIndexedMsg>(Verts(3), int32_t(3), std::vector<int32_t>{0, 1, 2}, int32_t(3),
                                 int32_t(0), int32_t(0), int32_t(1))
      .Add<ScissorSetMsg>(int32_t(0), int32_t(0), int32_t(4), int32_t(4));
  FuzzSupport::WriteSeed(directory, "draw", draw.Seed());
  return 0;
}
