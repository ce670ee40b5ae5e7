/*
 * Switches the back end from filling shadow maps to lighting the view: main framebuffer, view
 * set-up, scissor, then model-view. An omni light gets back the view and projection its cube sides
 * overwrote. A directional light may get the debug overlay, which needs first to restore the
 * scissor.
 */
#include "engine/renderer/backend/view/LightingPass.h"

#include "engine/core/MathMatrix.h"
#include "engine/renderer/backend/view/ShadowMapDebug.h"
#include "engine/renderer/backend/view/ViewSetup.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/SceneRecords.h"

void RB_SetupLightingPass(trRefLight_t& light, const interaction_t* first) {
  GL_LogComment("--- Rendering lighting ---\n");
  if (first != nullptr) {
    GL_LogComment("----- First Light Interaction: %i -----\n",
                  int(first - backEnd.viewParms.interactions));
  }
  RB_BindMainFBO();
  RB_SetupViewParms();
  if (first != nullptr) {
    GL_Scissor(first->scissorX, first->scissorY, first->scissorWidth, first->scissorHeight);
  }
  GL_LoadModelViewMatrix(backEnd.orientation.modelViewMatrix);
  if (light.type == RL_OMNI) {
    // The cube sides looked out of the light: it is seen from its own space again.
    MatrixRigidInverse(light.transformMatrix, light.viewMatrix);
    // Puts the radius at 1: with radius 200, a point 50 units along an axis lands at 0.25. The
    // radius must not be zero.
    const float scale = 1.0f / light.radius;
    MatrixIdentity(light.projectionMatrix);
    MatrixMultiplyScale(light.projectionMatrix, scale, scale, scale);
  } else if (light.type == RL_DIRECTIONAL) {
    if (first != nullptr) RB_ShowShadowMaps(light, *first);
  }
}
