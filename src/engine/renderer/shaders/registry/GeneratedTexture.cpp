/*
 * Checks the game's pixel block against its stated sides, uploads it as an image of one level and
 * registers a shader on that image under the same name. The checks all come before the counter is
 * raised, so a refused call uses up no name and leaves the registry as it was.
 */
#include "engine/renderer/shaders/registry/GeneratedTexture.h"

#include <string>

#include "engine/core/Log.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"

namespace {

// The image record keeps 16-bit sides.
constexpr int kMaxSide = 65535;

// Counts up once per accepted call and is never set back here, so successive pictures get
// different names.
int generatedCount = 0;

}  // namespace

qhandle_t RE_GenerateTexture(const uint8_t* pixels, std::size_t length, int width, int height) {
  if (width == 0 || height == 0) {
    Log::Warn("RE_GenerateTexture: image size %dx%d is 0", width, height);
    return 0;
  }
  if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
    Log::Warn("RE_GenerateTexture: image size %dx%d is out of range", width, height);
    return 0;
  }
  // Worked out in 64 bits because the largest allowed sides, 65535 × 65535 × 4 = 17179344900
  // bytes, do not fit in 32.
  uint64_t needed = uint64_t(width) * uint64_t(height) * 4;
  if (pixels == nullptr || uint64_t(length) != needed) {
    Log::Warn("RE_GenerateTexture: %u bytes given for a %dx%d image", unsigned(length), width,
              height);
    return 0;
  }
  R_SyncRenderThread();
  std::string name = "rocket" + std::to_string(generatedCount++);
  imageParams_t params;
  params.flags = ImageFlags::NoPicmip;
  params.filter = FilterType::LINEAR;
  params.wrapS = params.wrapT = WrapType::CLAMP;
  const uint8_t* levels[] = {pixels};
  image_t* image = R_CreateImage(name.c_str(), levels, width, height, 1, params);
  return RE_RegisterShaderFromImage(name.c_str(), image);
}
