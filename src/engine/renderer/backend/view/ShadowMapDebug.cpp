/*
 * Draws one square per sun split along the bottom of the window: first the split's shadow map as a
 * quad, then the twelve edges of the split's frustum as lines over it. The lines go through the
 * view-projection stored in the light for that split, so they land where the map holds the same
 * world positions. It therefore has to run after the splits' matrices were stored for this view.
 */
#include "engine/renderer/backend/view/ShadowMapDebug.h"

#include <algorithm>
#include <cstring>

#include "engine/renderer/backend/view/DebugGeometry.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr int kSquare = 200;
// Leaves 5 pixels between squares: splits 0, 1 and 2 start at x 0, 205 and 410.
constexpr int kSquareStep = 205;
constexpr int kSquareBottom = 70;
// Sides, far face, near face, as RGBA bytes.
constexpr uint8_t kSideColor[4] = {255, 0, 0, 255};
constexpr uint8_t kFarColor[4] = {0, 255, 0, 255};
constexpr uint8_t kNearColor[4] = {0, 0, 255, 255};

// The debug vertex takes its colour as the bytes of a word.
void Line(const vec3_t from, const vec3_t to, const uint8_t rgba[4]) {
  // Copying the bytes keeps red first in memory whatever the machine's byte order.
  uint32_t color;
  std::memcpy(&color, rgba, sizeof color);
  DebugDrawVertex(from, color, nullptr);
  DebugDrawVertex(to, color, nullptr);
}

// The split's frustum through its own view-projection, within the square.
void OutlineSplit(const trRefLight_t& light, int split) {
  const viewParameters_t& view = backEnd.viewParms;
  vec4_t planes[kFrustumPlanes];
  for (int i = 0; i < kFrustumPlanes; ++i) {
    // The splits' plane sets start at index 1, so split 0 reads set 1.
    const plane_t& plane = view.frustumSets[split + 1][i];
    VectorCopy(plane.normal, planes[i]);
    planes[i][3] = plane.dist;
  }
  vec3_t nearCorners[4], farCorners[4];
  R_CalcFrustumNearCorners(planes, nearCorners);
  R_CalcFrustumFarCorners(planes, farCorners);

  // The debug batch draws in the view's world space: undo its model-view in the projection.
  matrix_t worldFromEye, projection;
  MatrixRigidInverse(view.worldOrientation.modelViewMatrix, worldFromEye);
  // With M as the view's model-view, this is the split's matrix times the inverse of M. The batch
  // applies M first, the two cancel, and world points end up in the split's clip space.
  MatrixMultiply(light.viewProjectionMatrices[split], worldFromEye, projection);
  GL_PushMatrix();
  GL_LoadProjectionMatrix(projection);
  // The depth mask bit is locked though GL_State leaves it unset, which keeps depth writes off
  // whatever the debug batch asks for.
  const uint32_t locked = GLS_DEPTHTEST_DISABLE | GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE;
  GL_State(GLS_DEPTHTEST_DISABLE | GLS_POLYMODE_LINE);
  glState.glStateBitsMask = locked;
  DebugDrawBegin(debugDrawKind_t::LINES, 1);
  for (int i = 0; i < 4; ++i) {
    // Wraps from corner 3 to corner 0 to close the near and far outlines.
    const int next = (i + 1) % 4;
    Line(nearCorners[i], farCorners[i], kSideColor);
    Line(farCorners[i], farCorners[next], kFarColor);
    Line(nearCorners[i], nearCorners[next], kNearColor);
  }
  DebugDrawEnd();
  glState.glStateBitsMask = 0;
  GL_PopMatrix();
}

}  // namespace

void RB_ShowShadowMaps(const trRefLight_t& light, const interaction_t& first) {
  if (r_showShadowMaps->integer == 0 || light.type != RL_DIRECTIONAL ||
      gl_debugShadowMapShader == nullptr) {
    return;
  }
  const viewParameters_t& view = backEnd.viewParms;
  // One map for a setting of 0 or less, otherwise one more than the setting, up to the number of
  // matrices a light holds. This matches the count of sides RB_RenderShadowMapSides fills.
  const int splits = std::clamp(r_parallelShadowSplits->integer + 1, 1, kLightShadowMatrices);
  for (int split = 0; split < splits; ++split) {
    const int x = split * kSquareStep;
    GL_Viewport(x, kSquareBottom, kSquare, kSquare);
    GL_Scissor(x, kSquareBottom, kSquare, kSquare);
    GL_Cull(CT_TWO_SIDED);
    // Set again for each split, because the outline before it left line mode on and the quad would
    // be drawn as lines.
    GL_State(GLS_DEPTHTEST_DISABLE);
    GLShader_debugShadowMap& program = *gl_debugShadowMapShader;
    program.BindProgram(0);
    program.u_CurrentMap::SetValueBindless(
        GL_BindToTMU(0, rendererGlobals.renderTargets.sunShadowMap[split]));
    RB_QuadPass(program, x, kSquareBottom, kSquare, kSquare);
    OutlineSplit(light, split);
  }
  GL_Viewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
  GL_Scissor(first.scissorX, first.scissorY, first.scissorWidth, first.scissorHeight);
}
