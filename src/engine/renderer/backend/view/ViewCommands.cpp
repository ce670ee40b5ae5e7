// The back end of a scene's clear and of the two passes of each of its views (the depth pre-pass
// and the colour pass), handed to the queue when this layer is linked in.
#include "engine/core/Cvar.h"
#include "engine/core/System.h"
#include "engine/renderer/backend/debug/DebugUtils.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/view/DebugGeometry.h"
#include "engine/renderer/backend/view/LightBuffer.h"
#include "engine/renderer/backend/view/LightPasses.h"
#include "engine/renderer/backend/view/PortalCommands.h"
#include "engine/renderer/backend/view/PostProcess.h"
#include "engine/renderer/backend/view/SurfaceBatches.h"
#include "engine/renderer/backend/view/ViewEffects.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/backend/view/VisTestPass.h"
#include "engine/renderer/commands/BackEndHooks.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/gl/TiledLights.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

Cvar::Cvar<bool> r_clear("r_clear", "Clear screen before painting over it on every frame",
                         Cvar::NONE, false);

// Sorts of the depth pre-pass, the opaque and the translucent surfaces.
constexpr int kDepthSort = 2;
constexpr int kFirstOpaqueSort = 3, kLastOpaqueSort = 4;
constexpr int kFirstTranslucentSort = 5, kLastTranslucentSort = 22;
constexpr int kSpeedsTimers = 8;

// What every view command does first: its view becomes the back end's.
void TakeView(const renderRefdef_t& refdef, const viewParameters_t& viewParms) {
  Tess_End();
  backEnd.refdef = refdef;
  backEnd.viewParms = viewParms;
}

// The view's main framebuffer, its projection, and depth writes with the depth test.
void SetUpViewDrawing() {
  RB_BindMainFBO();
  backEnd.projection2D = false;
  RB_SetupViewParms();
  GL_State(GLS_DEPTHMASK_TRUE);
}

bool HasWorld() { return (backEnd.refdef.flags & RDF_NOWORLDMODEL) == 0; }

// The world's materials of the sorts, ahead of the view's own surfaces of them; a view without
// the world (menus, models in the HUD) has none of them.
void RenderMaterials(int fromSort, int toSort) {
  if (materialSystemHooks.renderMaterials == nullptr || !HasWorld()) return;
  materialSystemHooks.renderMaterials(fromSort, toSort, backEnd.viewParms.materialViewIndex);
}

// A view without a world is laid over the window where it drew: nothing else of it may show.
void ClearTransparent() {
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(glState.clearColorRed, glState.clearColorGreen, glState.clearColorBlue,
               glState.clearColorAlpha);
}

const RenderCommand* Execute(const ClearBufferCommand& command) {
  GL_LogComment("--- ClearBufferCommand::ExecuteSelf ---\n");
  TakeView(command.refdef, command.viewParms);
  backEnd.postDepthLightTilesDone = false;
  if (!glConfig.smpActive) GL_CheckErrors(__FILE__, __LINE__);
  if (r_finish->integer == 1 && !glState.finishCalled) {
    glFinish();
    glState.finishCalled = true;
  } else if (r_finish->integer == 0) {
    glState.finishCalled = true;
  }
  SetUpViewDrawing();
  GLbitfield clearBits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
  if (!HasWorld()) {
    ClearTransparent();
  } else if (r_clear.Get() || !r_drawSky.Get()) {
    clearBits |= GL_COLOR_BUFFER_BIT;
  }
  glClear(clearBits);
  return NextCommand(&command);
}

void RenderDepthPrePass() {
  RenderMaterials(kDepthSort, kDepthSort);
  RB_RenderDrawSurfaces(kDepthSort, kDepthSort, kAllSurfaces);
  Tess_End();
  RB_RenderVisTests();
  // Once a scene, from its first view that drew no portal.
  const renderRefdef_t& refdef = backEnd.refdef;
  if (backEnd.postDepthLightTilesDone || backEnd.viewParms.drewPortal) return;
  if (R_TiledLightsInUse() &&
      refdef.numLights > 0) {
    GL_LogComment("--- RB_RenderPostDepthLightTile ---\n");
    if (HasWorld()) RB_RenderPostDepthLightTile();
  }
  backEnd.postDepthLightTilesDone = true;
}

void RenderLights() {
  if (glConfigExt.shadowMapping) {
    GL_LogComment("--- RB_RenderInteractionsShadowMapped ---\n");
    RB_RenderInteractionsShadowMapped();
  } else {
    GL_LogComment("--- RB_RenderInteractions ---\n");
    RB_RenderInteractions();
  }
  Tess_End();
  const viewParameters_t& view = backEnd.viewParms;
  GL_LoadModelViewMatrix(view.worldOrientation.modelViewMatrix);
  GL_Scissor(view.scissorX, view.scissorY, view.scissorWidth, view.scissorHeight);
  GL_CheckErrors(__FILE__, __LINE__);
}

// The liquids of the parent view refract what the portal shows.
void CopyPortalPicture() {
  const viewParameters_t& view = backEnd.viewParms;
  image_t* portal = rendererGlobals.renderTargets.portalRender;
  if (r_liquidMapping->integer == 0 || portal == nullptr) return;
  GL_SelectTexture(0);
  GL_Bind(portal);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, view.viewportX, view.viewportY, view.viewportWidth,
                      view.viewportHeight);
}

void RenderColorPass() {
  RenderMaterials(kFirstOpaqueSort, kLastOpaqueSort);
  const float* blur = backEnd.refdef.blurVector;
  if (blur[0] == 0 && blur[1] == 0 && blur[2] == 0) {
    RB_RenderDrawSurfaces(kFirstOpaqueSort, kLastOpaqueSort, kAllSurfaces);
  } else {
    RB_RenderDrawSurfaces(kFirstOpaqueSort, kLastOpaqueSort, kWorldSurfaces | kEntitySurfaces);
    RB_RenderMotionBlur();
    // What is drawn in front of the view is not blurred.
    RB_RenderDrawSurfaces(kFirstOpaqueSort, kLastOpaqueSort, kDepthHackSurfaces);
  }
  RB_RenderSSAO();
  int lightsStart = Sys::Milliseconds();
  if (r_speeds->integer == kSpeedsTimers) {
    glFinish();
    backEnd.pc.forwardAmbientTime += lightsStart - backEnd.viewStartMsec;
  }
  RenderLights();
  if (r_speeds->integer == kSpeedsTimers) {
    glFinish();
    backEnd.pc.forwardLightingTime += Sys::Milliseconds() - lightsStart;
  }
  RB_RenderGlobalFog();
  RenderMaterials(kFirstTranslucentSort, kLastTranslucentSort);
  RB_RenderDrawSurfaces(kFirstTranslucentSort, kLastTranslucentSort, kAllSurfaces);
  GL_CheckErrors(__FILE__, __LINE__);
  RB_RenderBloom();
  RB_RenderDebugUtils();
  if (backEnd.viewParms.recursionDepth > 0) {
    CopyPortalPicture();
    ++backEnd.pc.portals;
  }
  ++backEnd.pc.views;
}

const RenderCommand* Execute(const DrawViewCommand& command) {
  GL_LogComment("--- DrawViewCommand::ExecuteSelf ---\n");
  TakeView(command.refdef, command.viewParms);
  GL_LogComment("--- RB_RenderView( %i surfaces, %i interactions ) ---\n",
                backEnd.viewParms.numDrawSurfs, backEnd.viewParms.numInteractions);
  GL_CheckErrors(__FILE__, __LINE__);
  backEnd.pc.surfaces += backEnd.viewParms.numDrawSurfs;
  SetUpViewDrawing();
  if ((backEnd.refdef.flags & RDF_GREY_CLEAR) != 0) {
    float grey = float(backEnd.refdef.time & 255) / 255.0f;
    GL_ClearColor(grey, grey, grey);
    glClear(GL_COLOR_BUFFER_BIT);
    backEnd.hyperspace = true;
    return NextCommand(&command);
  }
  backEnd.hyperspace = false;
  if (r_speeds->integer == kSpeedsTimers) {
    glFinish();
    backEnd.viewStartMsec = Sys::Milliseconds();
  }
  if (command.depthPass) {
    RenderDepthPrePass();
  } else {
    RenderColorPass();
  }
  return NextCommand(&command);
}

[[maybe_unused]] const bool registered = [] {
  renderCommandBackEnds.ClearBufferCommand = Execute;
  renderCommandBackEnds.SetupLightsCommand = RB_SetupLights;
  renderCommandBackEnds.DrawViewCommand = Execute;
  renderCommandBackEnds.DebugDrawCommand = RB_DebugDrawView;
  renderCommandBackEnds.PreparePortalCommand = RB_PreparePortal;
  renderCommandBackEnds.FinalisePortalCommand = RB_FinalisePortal;
  renderCommandBackEnds.RenderPostProcessCommand = RB_PostProcessView;
  return true;
}();

}  // namespace
