/*
 * Turns backEnd.viewParms into GL state and gives the passes their shared drawing tools. A portal
 * view gets a projection whose near plane is bent onto the portal. The main framebuffers work as a
 * pair selected by backEnd.currentMainFBO, and the quad passes draw into whichever framebuffer and
 * viewport are set at the time.
 */
#include "engine/renderer/backend/view/ViewSetup.h"

#include <cmath>

#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

float SignOf(float value) { return std::signbit(value) ? -1.0f : 1.0f; }

}  // namespace

void RB_ObliqueProjection(const viewParameters_t& view, const plane_t& plane, matrix_t out) {
  MatrixCopy(view.projectionMatrix, out);
  // The plane keeps what lies where normal · p >= dist: the eye, at the origin, is behind it.
  const float a = plane.normal[0], b = plane.normal[1], c = plane.normal[2], d = -plane.dist;
  // The eye-space point at the far corner of the frustum on the plane's side. The formula assumes
  // a symmetric projection, with no offset in out[8] and out[9].
  const float q[4] = {SignOf(a) / out[0], SignOf(b) / out[5], -1.0f, (1.0f + out[10]) / out[14]};
  const float scale = 2.0f / (a * q[0] + b * q[1] + c * q[2] + d * q[3]);
  out[2] = scale * a;
  out[6] = scale * b;
  // Adding 1 cancels the -z of clip w, so z + w becomes scale times the plane equation and is zero
  // on the plane. With near 1, far 101 and a plane 10 ahead, scale is about 2.22; depth 10 then
  // maps to -1 and depth 101 still to 1.
  out[10] = scale * c + 1.0f;
  out[14] = scale * d;
}

void RB_SetupViewParms() {
  const viewParameters_t& view = backEnd.viewParms;
  matrix_t projection;
  if (view.recursionDepth > 0) {
    // The near plane of the portal: nothing between the camera and the portal is drawn.
    RB_ObliqueProjection(view, view.portalClipPlanes[4], projection);
  } else {
    MatrixCopy(view.projectionMatrix, projection);
  }
  GL_LoadProjectionMatrix(projection);
  GL_Viewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
  GL_Scissor(view.scissorX, view.scissorY, view.scissorWidth, view.scissorHeight);
}

void RB_RotateForEntity(const frameEntity_t& entity, orientationr_t& out) {
  const viewParameters_t& view = backEnd.viewParms;
  if (entity.e.reType != RT_MODEL) {
    out = view.worldOrientation;
    return;
  }
  R_RotateEntityForViewParms(entity, view, out);
}

void RB_UseWorldOrientation() { backEnd.orientation = backEnd.viewParms.worldOrientation; }

void RB_BindMainFBO() { R_BindFBO(rendererGlobals.fbos.main[backEnd.currentMainFBO]); }

void RB_FlipMainFBO() {
  // The index has to stay 0 or 1: it selects both the framebuffer and its colour image.
  backEnd.currentMainFBO = 1 - backEnd.currentMainFBO;
  RB_BindMainFBO();
}

image_t* RB_CurrentMainImage() {
  return rendererGlobals.renderTargets.currentRender[backEnd.currentMainFBO];
}

void RB_QuadPass(u_ModelViewProjectionMatrix& mvp, int x, int y, int width, int height) {
  const float left = float(x), bottom = float(y), w = float(width), h = float(height);
  // The push comes before the load so that the pop brings back the caller's projection.
  GL_PushMatrix();
  matrix_t ortho;
  MatrixOrthoProjection(ortho, left, left + w, bottom, bottom + h, -99999.0f, 99999.0f);
  GL_LoadProjectionMatrix(ortho);
  Tess_InstantQuad(mvp, left, bottom, w, h);
  GL_PopMatrix();
  GL_CheckErrors(__FILE__, __LINE__);
}

void RB_FullScreenPass(u_ModelViewProjectionMatrix& mvp) {
  const viewParameters_t& view = backEnd.viewParms;
  RB_QuadPass(mvp, view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
}
