/*
 * Creates the images the renderer draws into, sized by the window or by the shadow-map resolution
 * tables, and stores the pointers in rendererGlobals. R_CreateRenderTargetImages is the entry: it
 * makes the window-sized images itself and calls one helper for each optional feature, namely
 * bloom, the depth levels, the light tiles and the shadow maps. The window size, the GL
 * capabilities and the settings must be known before it runs, since sizes, formats and counts are
 * chosen from them.
 */
#include <algorithm>
#include <array>
#include <bit>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/TiledLights.h"
#include "engine/renderer/images/BuiltinImages.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr int kQuarter = 4;
constexpr int kLightTileSize = 16;

constexpr FilterType kLinear = FilterType::LINEAR, kNearest = FilterType::NEAREST;
constexpr WrapType kClamp = WrapType::CLAMP, kEdgeClamp = WrapType::EDGE_CLAMP,
                   kOneClamp = WrapType::ONE_CLAMP;

// Rounds up so that a partial tile at the edge still gets a texel: for 1080 and 16, (1080 + 15) /
// 16 = 68, where plain division gives 67. Both arguments must be positive.
int CeilDiv(int value, int divisor) { return (value + divisor - 1) / divisor; }

// Passes null pixels, so the image gets storage but no content.
image_t* Target(const std::string& name, int width, int height, int flags, FilterType filter,
                WrapType wrap) {
  return R_CreateImage(name.c_str(), nullptr, width, height, 1, BuiltinParams(flags, filter, wrap));
}

// Called once for both currentRender images, so they share a format and the warning appears once.
// Without float textures the setting yields the same flags as when it is off.
int CurrentRenderFlags() {
  if (!r_highPrecisionRendering.Get()) return ImageFlags::NoPicmip;
  if (glConfigExt.textureFloatAvailable) return ImageFlags::NoPicmip | ImageFlags::RGBA16F;
  Log::Warn("High-precision current render disabled because RGBA16F framebuffer is not available");
  return ImageFlags::NoPicmip;
}

void CreateBloomTargets(int width, int height) {
  RenderTargetImages& targets = rendererGlobals.renderTargets;
  // Rounded down, unlike the light tiles: a width of 1366 gives 341.
  const int w = width / kQuarter, h = height / kQuarter;
  targets.contrastRender =
      Target("_contrastRenderFBO", w, h, ImageFlags::NoPicmip, kLinear, kClamp);
  for (int i = 0; i < 2; ++i) {
    targets.bloomRender[i] =
        Target(Str::Format("_bloomRenderFBO%d", i), w, h, ImageFlags::NoPicmip, kLinear, kClamp);
  }
}

// Every level allocated explicitly, as the material system's depth reduction writes them.
void CreateDepthImage(int width, int height) {
  // The longest side decides: 1280 × 720 has bit width 11, so the levels run from 0 to 10.
  const int levels = std::bit_width(unsigned(std::max(width, height)));
  image_t* image = Target("_depthImage", width, height, ImageFlags::OneComp32F, kNearest, kClamp);
  GL_BindToChange(image);
  for (int level = 0; level < levels; ++level) {
    // The shorter side runs out first: 720 >> 10 is 0, which the max raises to 1 so that the last
    // level still has a texel.
    glTexImage2D(GL_TEXTURE_2D, level, GL_R32F, std::max(1, width >> level),
                 std::max(1, height >> level), 0, GL_RED, GL_FLOAT, nullptr);
  }
  // Culling fetches texels of every level: a mipmapped filter keeps them all in the texture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  // Must name the last level allocated above; a higher value would leave the texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
  GL_Unbind(image);
  rendererGlobals.depthImage = image;
  rendererGlobals.depthImageLevels = levels;
}

// A 1920 × 1080 window gives 480 × 270 for depthtile1 and 120 × 68 for depthtile2 and lighttile.
// The latter holds unsigned integers, which GL can sample only with nearest filtering.
void CreateLightTileTargets(int width, int height) {
  RenderTargetImages& targets = rendererGlobals.renderTargets;
  const int flags = ImageFlags::NoPicmip |
                    (r_highPrecisionRendering.Get() ? ImageFlags::RGBA32F : ImageFlags::RGBA16F);
  targets.depthtile1 = Target("_depthtile1Render", CeilDiv(width, kQuarter),
                              CeilDiv(height, kQuarter), flags, kNearest, kOneClamp);
  targets.depthtile2 = Target("_depthtile2Render", CeilDiv(width, kLightTileSize),
                              CeilDiv(height, kLightTileSize), flags, kNearest, kClamp);
  targets.lighttile =
      R_Create3DImage("_lighttileRender", nullptr, CeilDiv(width, kLightTileSize),
                      CeilDiv(height, kLightTileSize), glConfigExt.realtimeLightLayers,
                      BuiltinParams(ImageFlags::NoPicmip | ImageFlags::RGBA32UI, kNearest, kClamp));
}

struct ShadowKind {
  int flags;
  // How many sets of kShadowMapLevels maps are made when r_softShadowsPP is on.
  int multiplier;
};

// By shadowing mode (cg_shadows); no flags for the modes without shadow maps.
ShadowKind ShadowKindOf(int mode) {
  switch (mode) {
    case 2:
      return {ImageFlags::OneComp16F, 1};
    case 3:
      return {ImageFlags::OneComp32F, 1};
    case 4:
      return {ImageFlags::TwoComp16F, 2};
    case 5:
      return {ImageFlags::TwoComp32F, 2};
    // Four 32-bit components, or a single one when r_evsmPostProcess is on.
    case kEvsmShadowingMode:
      return {r_evsmPostProcess->integer != 0 ? ImageFlags::OneComp32F : ImageFlags::RGBA32F, 2};
    default:
      return {0, 0};
  }
}

void CreateShadowTargets() {
  const ShadowKind kind = ShadowKindOf(glConfigExt.shadowingMode);
  if (kind.flags == 0) return;
  RenderTargetImages& targets = rendererGlobals.renderTargets;
  const int flags = ImageFlags::NoPicmip | kind.flags;
  const FilterType filter = r_shadowMapLinearFilter->integer != 0 ? kLinear : kNearest;
  // A second set needs both r_softShadowsPP and a multiplier of 2, so modes 2 and 3 keep one set
  // either way.
  const int count =
      r_softShadowsPP->integer != 0 ? kShadowMapLevels * kind.multiplier : kShadowMapLevels;
  for (int i = 0; i < count; ++i) {
    // The remainder gives the second set the same sides as the first: index kShadowMapLevels uses
    // entry 0 again.
    const int side = shadowMapResolutions[std::size_t(i % kShadowMapLevels)];
    targets.shadowMap[i] =
        Target(Str::Format("_shadowMapFBO%d", i), side, side, flags, filter, kOneClamp);
    targets.shadowClipMap[i] =
        Target(Str::Format("_shadowClipMapFBO%d", i), side, side, flags, filter, kOneClamp);
  }
  // The sun maps the framebuffers attach as depth under EVSM post-processing need a depth format.
  const bool sunDepth =
      glConfigExt.shadowingMode == kEvsmShadowingMode && r_evsmPostProcess->integer != 0;
  for (int i = 0; i < count; ++i) {
    const int side = sunShadowMapResolutions[std::size_t(i % kShadowMapLevels)];
    // Only the first set turns into depth images. The second set and the sun's clip maps keep the
    // mode's colour format.
    const int sunFlags =
        sunDepth && i < kShadowMapLevels ? ImageFlags::NoPicmip | ImageFlags::Depth32 : flags;
    targets.sunShadowMap[i] =
        Target(Str::Format("_sunShadowMapFBO%d", i), side, side, sunFlags, filter, kOneClamp);
    targets.sunShadowClipMap[i] =
        Target(Str::Format("_sunShadowClipMapFBO%d", i), side, side, flags, filter, kOneClamp);
  }
  // The cube maps come in one set whatever count is, and clamp to the edge where the flat maps use
  // kOneClamp.
  const imageParams_t cubeParams = BuiltinParams(flags, filter, kEdgeClamp);
  for (int i = 0; i < kShadowMapLevels; ++i) {
    const int side = shadowMapResolutions[std::size_t(i)];
    targets.shadowCube[i] = R_CreateCubeImage(Str::Format("_shadowCubeFBO%d", i).c_str(), nullptr,
                                              side, side, cubeParams);
    targets.shadowClipCube[i] = R_CreateCubeImage(Str::Format("_shadowClipCubeFBO%d", i).c_str(),
                                                  nullptr, side, side, cubeParams);
  }
}

}  // namespace

// Pointers that belong to a feature that is switched off are left as they were, so code using them
// has to test the same switch.
void R_CreateRenderTargetImages() {
  RenderTargetImages& targets = rendererGlobals.renderTargets;
  const int width = glConfig.vidWidth, height = glConfig.vidHeight;
  if (glConfigExt.bloom) CreateBloomTargets(width, height);
  const int currentFlags = CurrentRenderFlags();
  for (int i = 0; i < 2; ++i) {
    targets.currentRender[i] =
        Target(Str::Format("_currentRender[%d]", i), width, height, currentFlags, kNearest, kClamp);
  }
  targets.currentDepth = Target("_currentDepth", width, height,
                                ImageFlags::NoPicmip | ImageFlags::DepthStencil, kNearest, kClamp);
  if (glConfigExt.usingMaterialSystem) CreateDepthImage(width, height);
  if (R_TiledLightsInUse()) {
    CreateLightTileTargets(width, height);
  }
  targets.portalRender =
      Target("_portalRender", width, height, ImageFlags::NoPicmip, kNearest, kClamp);
  if (glConfigExt.shadowMapping) CreateShadowTargets();
}
