// Reads arbitrary bytes as an MD3 level: the result must hold only what the file had room for, or
// the format's own refusal or drop.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/models/mdv/Md3File.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  md3Level_t level;
  try {
    if (R_ReadMD3({data, size}, "fuzz.md3", level) != md3Read_t::OK) return 0;
  } catch (const Sys::DropErr&) {
    Sys::ForgetDrops();  // a burst of drops is fatal, and every input here may be one
    return 0;
  }
  if (static_cast<int>(level.frames.size()) != level.numFrames) std::abort();
  for (const md3Surface_t& surface : level.surfaces) {
    if (surface.name[kMd3NameSize - 1] != '\0' || surface.shader[kMd3NameSize - 1] != '\0')
      std::abort();
    if (surface.xyz.size() != 3u * surface.numVerts * level.numFrames) std::abort();
    for (int index : surface.triangles)
      if (index < 0 || index >= surface.numVerts) std::abort();
  }
  return 0;
}
