// Reads arbitrary text as an MD5 mesh and cuts it into batches: every index and bone the result
// holds must lie inside it, or the format's own refusal or drop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/models/md5/Md5Batches.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  md5Model_t model;
  try {
    if (!R_ReadMD5(text.c_str(), "fuzz.md5mesh", model)) return 0;
  } catch (const Sys::DropErr&) {
    Sys::ForgetDrops();  // a burst of drops is fatal, and every input here may be one
    return 0;
  }
  if (model.numBones < 1 || model.numBones > kMd5MaxBones) std::abort();
  for (const md5Surface_t& surface : model.surfaces) {
    for (const auto& triangle : surface.triangles)
      for (int index : triangle)
        if (index < 0 || index >= static_cast<int>(surface.verts.size())) std::abort();
    for (const md5Vertex_t& vertex : surface.verts)
      for (int j = 0; j < vertex.numWeights; j++)
        if (vertex.boneIndexes[j] >= model.numBones || vertex.boneWeights[j] < 0 ||
            vertex.boneWeights[j] > 1)
          std::abort();
  }
  std::vector<md5Batch_t> batches;
  R_MD5Batches(model, "fuzz.md5mesh", 8, batches);
  for (const md5Batch_t& batch : batches)
    if (batch.numBoneRemap > 8) std::abort();
  return 0;
}
