// The framebuffers renderer start-up makes, under the features it enabled.
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/framebuffers/Framebuffers.h"
#include "engine/renderer/gl/Extensions.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/TiledLights.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Applied to both sides of the window size and then truncated: 1920x1080 gives 480x270, and a
// width of 1366 gives 341.
constexpr float kContrastScale = 0.25f;

// A framebuffer of the image's size with the image as colour attachment 0, bound.
FBO* ColorFBO(const std::string& name, int width, int height, const image_t* image) {
  // The attach call works on whichever framebuffer is bound, so the bind has to come between
  // creation and attachment. The binding is left in place for callers that go on to add a depth
  // attachment.
  FBO* fbo = R_CreateFBO(name.c_str(), width, height);
  R_BindFBO(fbo);
  R_AttachFBOTexture2D(GL_TEXTURE_2D, image->glTexture);
  return fbo;
}

// The two framebuffers have a colour image each but share one depth and stencil texture, so depth
// written through one is still there when drawing moves to the other.
void CreateMainFBOs() {
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  for (int i = 0; i < 2; ++i) {
    FBO* fbo = ColorFBO(Str::Format("_main[%d]", i), glConfig.vidWidth, glConfig.vidHeight,
                        targets.currentRender[i]);
    R_AttachFBOTexturePackedDepthStencil(targets.currentDepth->glTexture);
    R_CheckFBO(fbo);
    rendererGlobals.fbos.main[i] = fbo;
  }
}

void CreateLightTileFBOs() {
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  RendererFramebuffers& fbos = rendererGlobals.fbos;
  fbos.depthtile1 = ColorFBO("_depthtile1", targets.depthtile1->width, targets.depthtile1->height,
                             targets.depthtile1);
  R_CheckFBO(fbos.depthtile1);
  fbos.depthtile2 = ColorFBO("_depthtile2", targets.depthtile2->width, targets.depthtile2->height,
                             targets.depthtile2);
  R_CheckFBO(fbos.depthtile2);
  // ColorFBO attaches 2D textures only, so the steps are spelled out for this 3D texture. Layer 0
  // is enough for the completeness check.
  fbos.lighttile = R_CreateFBO("_lighttile", targets.lighttile->width, targets.lighttile->height);
  R_BindFBO(fbos.lighttile);
  R_AttachFBOTexture3D(targets.lighttile->glTexture, 0);
  R_CheckFBO(fbos.lighttile);
}

void CreateShadowMapFBOs() {
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  RendererFramebuffers& fbos = rendererGlobals.fbos;
  // Both conditions must hold for the sun's maps to be rendered as depth textures; otherwise they
  // are built like the other shadow maps, with a colour image and a depth renderbuffer.
  bool sunAsDepth =
      glConfigExt.shadowingMode == kEvsmShadowingMode && r_evsmPostProcess->integer != 0;
  for (int i = 0; i < kShadowMapLevels; ++i) {
    int side = shadowMapResolutions[std::size_t(i)];
    FBO* fbo = ColorFBO(Str::Format("_shadowMap%d", i), side, side, targets.shadowMap[i]);
    // The renderbuffer takes its size from the framebuffer's record and goes to the bound
    // framebuffer, which ColorFBO has just made this one.
    R_CreateFBODepthBuffer(fbo);
    R_CheckFBO(fbo);
    fbos.shadowMap[i] = fbo;
  }
  for (int i = 0; i < kShadowMapLevels; ++i) {
    int side = sunShadowMapResolutions[std::size_t(i)];
    std::string name = Str::Format("_sunShadowMap%d", i);
    FBO* fbo;
    if (sunAsDepth) {
      fbo = R_CreateFBO(name.c_str(), side, side);
      R_BindFBO(fbo);
      // The image itself is the depth attachment here, so no depth renderbuffer is made. With no
      // colour attachment, the draw and read buffers below must be none, or OpenGL may report the
      // framebuffer as incomplete.
      glFboFuncs.framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                                      targets.sunShadowMap[i]->glTexture, 0);
      // A framebuffer's own draw and read buffers, not the window's the state cache tracks.
      glDrawBuffer(GL_NONE);
      glReadBuffer(GL_NONE);
    } else {
      fbo = ColorFBO(name, side, side, targets.sunShadowMap[i]);
      R_CreateFBODepthBuffer(fbo);
    }
    // The result is not used: an incomplete framebuffer gives a warning, is stored all the same,
    // and start-up goes on.
    R_CheckFBO(fbo);
    fbos.sunShadowMap[i] = fbo;
  }
}

// These three hold colour only, with no depth attachment, and share one reduced size.
void CreateBloomFBOs() {
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  RendererFramebuffers& fbos = rendererGlobals.fbos;
  int width = int(float(glConfig.vidWidth) * kContrastScale);
  int height = int(float(glConfig.vidHeight) * kContrastScale);
  fbos.contrastRender = ColorFBO("_contrastRender", width, height, targets.contrastRender);
  R_CheckFBO(fbos.contrastRender);
  for (int i = 0; i < 2; ++i) {
    fbos.bloomRender[i] =
        ColorFBO(Str::Format("_bloomRender%d", i), width, height, targets.bloomRender[i]);
    R_CheckFBO(fbos.bloomRender[i]);
  }
}

}  // namespace

// The render target images must exist before this runs, since their textures and sizes are read
// here. The light tile, shadow map and bloom sets are made only when their feature is on.
void R_InitFBOs() {
  Log::Debug("------- R_InitFBOs -------");
  fboTable.count = 0;
  GL_CheckErrors(__FILE__, __LINE__);
  R_SyncRenderThread();
  // Clears every pointer first, so the framebuffers of a feature that is off stay null.
  rendererGlobals.fbos = {};

  CreateMainFBOs();
  if (R_TiledLightsInUse()) {
    CreateLightTileFBOs();
  }
  if (glConfigExt.shadowMapping) CreateShadowMapFBOs();
  FBO* portal = ColorFBO("_portalRender", glConfig.vidWidth, glConfig.vidHeight,
                         rendererGlobals.renderTargets.portalRender);
  R_CheckFBO(portal);
  rendererGlobals.fbos.portalRender = portal;
  if (glConfigExt.bloom) CreateBloomFBOs();

  GL_CheckErrors(__FILE__, __LINE__);
  // Each helper leaves its last framebuffer bound, so the binding is reset once all are made.
  R_BindNullFBO();
}
