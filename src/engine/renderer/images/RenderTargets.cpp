#include "engine/renderer/images/RenderTargets.h"

#include <array>
#include <cstdint>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/images/Images.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr int kDefaultImageSize = 128;
constexpr uint8_t kDefaultGrey = 32;
constexpr int kContrastDivisor = 4;
constexpr int kDepthTile1Divisor = 4;
constexpr int kLightTileSize = 16;

int CeilDiv(int value, int divisor) { return (value + divisor - 1) / divisor; }

// Grey with a one-texel white border.
void CreateDefaultImage() {
  static std::array<uint8_t, kDefaultImageSize * kDefaultImageSize * 4> pixels;
  for (int y = 0; y < kDefaultImageSize; ++y) {
    for (int x = 0; x < kDefaultImageSize; ++x) {
      bool border = x == 0 || y == 0 || x == kDefaultImageSize - 1 || y == kDefaultImageSize - 1;
      uint8_t* texel = &pixels[std::size_t(y * kDefaultImageSize + x) * 4];
      for (int channel = 0; channel < 4; ++channel) texel[channel] = border ? 255 : kDefaultGrey;
    }
  }
  rendererGlobals.defaultImage = R_CreateImage(
      "_default", kDefaultImageSize, kDefaultImageSize, 1,
      {GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_LINEAR, GL_REPEAT}, pixels.data());
}

image_t* ColorTarget(const char* name, int width, int height, GLenum internalFormat, GLenum filter,
                     GLenum wrap) {
  GLenum type = internalFormat == GL_RGBA8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  return R_CreateImage(name, width, height, 1,
                       {GL_TEXTURE_2D, internalFormat, GL_RGBA, type, filter, wrap}, nullptr);
}

GLenum CurrentRenderFormat() {
  if (!r_highPrecisionRendering.Get()) return GL_RGBA8;
  if (glConfigExt.textureFloatAvailable) return GL_RGBA16F;
  Log::Warn("High-precision current render disabled because RGBA16F framebuffer is not available");
  return GL_RGBA8;
}

void CreateScreenTargets() {
  RenderTargetImages& targets = rendererGlobals.renderTargets;
  int width = glConfig.vidWidth, height = glConfig.vidHeight;
  if (glConfigExt.bloom) {
    int w = width / kContrastDivisor, h = height / kContrastDivisor;
    targets.contrastRender =
        ColorTarget("_contrastRenderFBO", w, h, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE);
    for (int i = 0; i < 2; ++i) {
      targets.bloomRender[i] = ColorTarget(Str::Format("_bloomRenderFBO%d", i).c_str(), w, h,
                                           GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE);
    }
  }
  GLenum currentFormat = CurrentRenderFormat();
  for (int i = 0; i < 2; ++i) {
    targets.currentRender[i] = ColorTarget(Str::Format("_currentRender[%d]", i).c_str(), width,
                                           height, currentFormat, GL_NEAREST, GL_CLAMP_TO_EDGE);
  }
  targets.currentDepth = R_CreateImage("_currentDepth", width, height, 1,
                                       {GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL,
                                        GL_UNSIGNED_INT_24_8, GL_NEAREST, GL_CLAMP_TO_EDGE},
                                       nullptr);
}

void CreateLightTileTargets() {
  if (!glConfigExt.realtimeLighting || r_realtimeLightingRenderer.Get() != 1) return;
  RenderTargetImages& targets = rendererGlobals.renderTargets;
  int width = glConfig.vidWidth, height = glConfig.vidHeight;
  GLenum format = r_highPrecisionRendering.Get() ? GL_RGBA32F : GL_RGBA16F;
  targets.depthtile1 =
      ColorTarget("_depthtile1Render", CeilDiv(width, kDepthTile1Divisor),
                  CeilDiv(height, kDepthTile1Divisor), format, GL_NEAREST, GL_CLAMP_TO_BORDER);
  targets.depthtile2 =
      ColorTarget("_depthtile2Render", CeilDiv(width, kLightTileSize),
                  CeilDiv(height, kLightTileSize), format, GL_NEAREST, GL_CLAMP_TO_EDGE);
  targets.lighttile = R_CreateImage(
      "_lighttileRender", CeilDiv(width, kLightTileSize), CeilDiv(height, kLightTileSize),
      glConfigExt.realtimeLightLayers,
      {GL_TEXTURE_3D, GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, GL_NEAREST, GL_CLAMP_TO_EDGE},
      nullptr);
}

struct PixelFormat {
  GLenum format, type;
};

PixelFormat PixelFormatOf(GLenum internalFormat) {
  switch (internalFormat) {
    case GL_R16F:
    case GL_R32F:
      return {GL_RED, GL_FLOAT};
    case GL_RG16F:
    case GL_RG32F:
      return {GL_RG, GL_FLOAT};
    case GL_DEPTH_COMPONENT32F:
      return {GL_DEPTH_COMPONENT, GL_FLOAT};
    default:
      return {GL_RGBA, GL_FLOAT};
  }
}

// The internal format of the shadow maps for a shadowing mode (cg_shadows 2..6); the sun's maps
// of mode 6 with r_evsmPostProcess are attached as depth and get a depth format. 0 for the modes
// that make no shadow maps.
GLenum ShadowMapFormat(int shadowingMode, bool evsmPostProcess, bool sun) {
  switch (shadowingMode) {
    case 2:
      return GL_R16F;
    case 3:
      return GL_R32F;
    case 4:
      return GL_RG16F;
    case 5:
      return GL_RG32F;
    case 6:
      if (!evsmPostProcess) return GL_RGBA32F;
      return sun ? GL_DEPTH_COMPONENT32F : GL_R32F;
    default:
      return 0;
  }
}

void CreateShadowMaps(const char* nameFormat, image_t** images,
                      const std::array<int, kShadowMapLevels>& sizes, bool sun) {
  int mode = glConfigExt.shadowingMode;
  GLenum internalFormat = ShadowMapFormat(mode, r_evsmPostProcess->integer != 0, sun);
  if (internalFormat == 0) return;
  int multiplier = mode >= 4 ? 2 : 1;
  int count = r_softShadowsPP->integer != 0 ? kShadowMapLevels * multiplier : kShadowMapLevels;
  GLenum filter = r_shadowMapLinearFilter->integer != 0 ? GL_LINEAR : GL_NEAREST;
  PixelFormat pixels = PixelFormatOf(internalFormat);
  for (int i = 0; i < count; ++i) {
    int side = sizes[std::size_t(i % kShadowMapLevels)];
    images[i] = R_CreateImage(
        Str::Format(nameFormat, i).c_str(), side, side, 1,
        {GL_TEXTURE_2D, internalFormat, pixels.format, pixels.type, filter, GL_CLAMP_TO_BORDER},
        nullptr);
  }
}

}  // namespace

void R_CreateBuiltinImages() {
  CreateDefaultImage();
  CreateScreenTargets();
  CreateLightTileTargets();
  RenderTargetImages& targets = rendererGlobals.renderTargets;
  targets.portalRender = ColorTarget("_portalRender", glConfig.vidWidth, glConfig.vidHeight,
                                     GL_RGBA8, GL_NEAREST, GL_CLAMP_TO_EDGE);
  if (glConfigExt.shadowMapping) {
    CreateShadowMaps("_shadowMapFBO%d", targets.shadowMap, shadowMapResolutions, false);
    CreateShadowMaps("_sunShadowMapFBO%d", targets.sunShadowMap, sunShadowMapResolutions, true);
  }
}
