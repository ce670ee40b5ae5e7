/*
 * Draws full-screen passes over the main framebuffer's picture, reading its colour or the scene's
 * depth as textures. Motion blur replaces the picture and therefore moves it to the other main
 * framebuffer, while occlusion, fog and bloom blend onto the one that is bound. Each pass first
 * returns early if it does not apply, then sets its blend state, binds its program and sets the
 * uniforms, and draws a quad. Bloom also draws into its own smaller chain of targets and has to
 * restore the view's framebuffer, viewport and scissor afterwards.
 */
#include "engine/renderer/backend/view/ViewEffects.h"

#include <cmath>

#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr uint32_t kReplace = GLS_DEPTHTEST_DISABLE;
// The result is source times destination: an occlusion of 0.5 over a picture value of 0.8 leaves
// 0.4.
constexpr uint32_t kMultiply = GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO | GLS_DEPTHTEST_DISABLE;
constexpr uint32_t kBlend =
    GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA | GLS_DEPTHTEST_DISABLE;
constexpr uint32_t kAdd = GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DEPTHTEST_DISABLE;

bool IsMainWorldView() {
  return (backEnd.refdef.flags & RDF_NOWORLDMODEL) == 0 && backEnd.viewParms.recursionDepth == 0;
}

float Radians(float degrees) { return degrees * float(M_PI) / 180.0f; }

// Draws program over the whole of a bloom target.
template <typename Program>
void DrawInto(FBO* target, Program& program) {
  // The target, its viewport and its scissor stay set on return, so the caller has to put the
  // view's own back.
  R_BindFBO(target);
  GL_Viewport(0, 0, target->width, target->height);
  GL_Scissor(0, 0, target->width, target->height);
  GL_ClearColor(0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  RB_QuadPass(program, 0, 0, target->width, target->height);
}

}  // namespace

void RB_RenderMotionBlur() {
  if (!glConfigExt.motionBlur || !IsMainWorldView() || gl_motionblurShader == nullptr) return;
  GL_LogComment("--- RB_RenderMotionBlur ---\n");
  GL_State(kReplace);
  GL_Cull(CT_TWO_SIDED);
  GLShader_motionblur& program = *gl_motionblurShader;
  program.BindProgram(0);
  // The source image is taken before the flip. With framebuffer 0 current, image 0 is bound and
  // the quad goes into framebuffer 1; after the flip RB_CurrentMainImage would name the very image
  // being drawn into.
  program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, RB_CurrentMainImage()));
  RB_FlipMainFBO();
  const float* blur = backEnd.refdef.blurVector;
  program.u_blurVec::SetValue(blur[0], blur[1], blur[2]);
  program.u_DepthMap::SetValueBindless(GL_BindToTMU(1, rendererGlobals.renderTargets.currentDepth));
  RB_FullScreenPass(program);
}

void RB_RenderSSAO() {
  if (r_ssao->integer == 0) return;
  GL_LogComment("--- RB_RenderSSAO ---\n");
  if (!glConfigExt.textureGatherAvailable || !IsMainWorldView() || gl_ssaoShader == nullptr) {
    return;
  }
  GL_State(kMultiply);
  GL_Cull(CT_TWO_SIDED);
  // Negative: the occlusion alone.
  if (r_ssao->integer < 0) {
    // The pass multiplies, so a white picture underneath leaves just the occlusion factor visible.
    GL_ClearColor(1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  const viewParameters_t& view = backEnd.viewParms;
  const float zFar = view.farDistance, zNear = r_znear->value;
  GLShader_ssao& program = *gl_ssaoShader;
  program.BindProgram(0);
  // The first two values are the width and height of one pixel at distance 1 from the eye: a 90
  // degree fovX over 1920 pixels gives 2 * tan(45) / 1920, about 0.00104.
  program.u_zFar::SetValue(2.0f * std::tan(Radians(view.fovX) / 2) / float(glConfig.vidWidth),
                           2.0f * std::tan(Radians(view.fovY) / 2) / float(glConfig.vidHeight),
                           zFar);
  program.u_UnprojectionParams::SetValue(-(zFar * zNear), 2.0f * (zFar - zNear),
                                         2.0f * zFar - zNear);
  program.u_DepthMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.renderTargets.currentDepth));
  RB_FullScreenPass(program);
}

void RB_RenderGlobalFog() {
  GL_LogComment("--- RB_RenderGlobalFog ---\n");
  const world_t* world = rendererGlobals.world;
  // A globalFog below 1 or beyond the world's fogs means there is no global fog; the range check
  // also guards the array access below.
  if ((backEnd.refdef.flags & RDF_NOWORLDMODEL) != 0 || r_noFog->integer != 0 || world == nullptr ||
      world->globalFog < 1 || world->globalFog >= world->numFogs || gl_fogGlobalShader == nullptr) {
    return;
  }
  const bspFog_t& fog = world->fogs[world->globalFog];
  GL_LogComment("--- RB_RenderGlobalFog( fogNum = %i, originalBrushNumber = %i ) ---\n",
                world->globalFog, fog.originalBrushNumber);
  GL_Cull(CT_TWO_SIDED);
  const viewParameters_t& view = backEnd.viewParms;
  const orientationr_t& orientation = view.worldOrientation;
  const orientationr_t& camera = view.camera;
  GLShader_fogGlobal& program = *gl_fogGlobalShader;
  program.BindProgram(0);
  program.u_ViewOrigin::SetValue(camera.origin[0], camera.origin[1], camera.origin[2]);
  GL_State(kBlend);
  const float* m = orientation.modelViewMatrix;
  const float s = fog.tcScale;
  vec3_t fromEye;
  VectorSubtract(orientation.origin, camera.origin, fromEye);
  // The negated third row of the model-view matrix points along the view direction, and the fourth
  // component subtracts the eye's position. For a world orientation at the origin, a point's
  // product with this vector is its depth ahead of the eye times tcScale: 0 at the eye, and 0.5 at
  // 512 units with a scale of 1/1024.
  program.u_FogDistanceVector::SetValue(-s * m[2], -s * m[6], -s * m[10],
                                        DotProduct(fromEye, camera.axis[0]) * s);
  // The whole world is inside: no surface plane to be below.
  program.u_FogDepthVector::SetValue(0.0f, 0.0f, 0.0f, 0.0f);
  program.u_Color::SetValue(fog.color[0], fog.color[1], fog.color[2], fog.color[3]);
  program.u_ViewMatrix::SetValue(false, orientation.viewMatrix);
  program.u_UnprojectMatrix::SetValue(false, view.unprojectionMatrix);
  program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.fogImage));
  program.u_DepthMap::SetValueBindless(GL_BindToTMU(1, rendererGlobals.renderTargets.currentDepth));
  RB_FullScreenPass(program);
}

void RB_RenderBloom() {
  const RendererFramebuffers& fbos = rendererGlobals.fbos;
  if (!glConfigExt.bloom || !IsMainWorldView() || (backEnd.refdef.flags & RDF_NOBLOOM) != 0 ||
      gl_contrastShader == nullptr || gl_blurShader == nullptr || gl_screenShader == nullptr ||
      fbos.contrastRender == nullptr || fbos.bloomRender[0] == nullptr) {
    return;
  }
  GL_LogComment("--- RB_RenderBloom ---\n");
  GL_State(kReplace);
  GL_Cull(CT_TWO_SIDED);
  const RenderTargetImages& targets = rendererGlobals.renderTargets;

  GLShader_contrast& contrast = *gl_contrastShader;
  contrast.BindProgram(0);
  contrast.u_ColorMap::SetValueBindless(GL_BindToTMU(0, RB_CurrentMainImage()));
  // The main image is only read here and the drawing goes to a separate target, so no flip is
  // needed.
  DrawInto(fbos.contrastRender, contrast);

  GLShader_blur& blur = *gl_blurShader;
  blur.BindProgram(0);
  blur.u_DeformMagnitude::SetValue(r_bloomBlur.Get());
  blur.u_TexScale::SetValue(1.0f / float(fbos.bloomRender[0]->width),
                            1.0f / float(fbos.bloomRender[0]->height));
  image_t* source = targets.contrastRender;
  int next = 0;
  // The two bloom targets take turns, so a pass never samples the one it draws into. With
  // r_bloomPasses at 1, the horizontal pass goes from the contrast image to target 0 and the
  // vertical pass from target 0 to target 1. With 0 passes source stays the contrast image, which
  // is then added unblurred.
  for (bool horizontal : {true, false}) {
    blur.u_Horizontal::SetValue(horizontal);
    for (int pass = 0; pass < r_bloomPasses.Get(); ++pass) {
      blur.u_ColorMap::SetValueBindless(GL_BindToTMU(0, source));
      DrawInto(fbos.bloomRender[next], blur);
      source = targets.bloomRender[next];
      next = 1 - next;
    }
  }

  // DrawInto left a bloom target bound with its own viewport and scissor; both calls are needed
  // before the result can be added over the view.
  RB_BindMainFBO();
  RB_SetupViewParms();
  GL_State(kAdd);
  GLShader_screen& screen = *gl_screenShader;
  screen.BindProgram(0);
  // The quad's own vertex colour is white.
  screen.u_CurrentMap::SetValueBindless(GL_BindToTMU(0, source));
  RB_FullScreenPass(screen);
}
