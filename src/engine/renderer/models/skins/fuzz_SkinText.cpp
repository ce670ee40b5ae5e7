// Reads arbitrary text as a skin file: never past the text, never more than a skin holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/models/skins/SkinText.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  skinText_t skin;
  R_ParseSkinText(text.c_str(), "fuzz.skin", skin);
  if (skin.surfaces.size() > kMaxSkinSurfaces || skin.models.size() > kMaxSkinModels) std::abort();
  for (const skinTextSurface_t& surface : skin.surfaces)
    if (surface.name.size() > 63 || surface.shader.size() >= kSkinTokenSize) std::abort();
  return 0;
}
