/*
 * Steps through the view's interaction array one light at a time, and expresses a light's origin
 * and attenuation matrix in the space of the entity being drawn. The entity's orientation must
 * already be in backEnd.orientation; results are stored in the light and hold until the next
 * entity's call.
 */
#include "engine/renderer/backend/view/LightEntitySetup.h"

#include <algorithm>

#include "engine/core/MathMatrix.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

interaction_t* RB_NextLightInteractions(interaction_t* interaction) {
  interaction_t* const first = backEnd.viewParms.interactions;
  interaction_t* const end = first + backEnd.viewParms.numInteractions;
  if (interaction == nullptr) return backEnd.viewParms.numInteractions > 0 ? first : nullptr;
  const trRefLight_t* const light = interaction->light;
  // Relies on a light's interactions lying side by side: with lights A, A, B, index 0 leads to
  // index 2, and index 2 to null.
  for (; interaction != end; ++interaction) {
    if (interaction->light != light) return interaction;
  }
  return nullptr;
}

int RB_InteractionIndex(const interaction_t* interaction) {
  return int(interaction - backEnd.viewParms.interactions);
}

void RB_SetupLightForEntity(trRefLight_t& light, const frameEntity_t* entity) {
  const orientationr_t& orientation = backEnd.orientation;
  if (IsWorldEntity(entity)) {
    VectorCopy(light.worldPosition, light.entityOrigin);
  } else {
    vec3_t delta;
    VectorSubtract(light.worldPosition, orientation.origin, delta);
    // Dot products with the axes undo the entity's rotation. A delta of (6, 0, 0) against axes (0,
    // 1, 0), (-1, 0, 0), (0, 0, 1) gives (0, -6, 0).
    for (int i = 0; i < 3; ++i) light.entityOrigin[i] = DotProduct(delta, orientation.axis[i]);
  }

  matrix_t lightFromEntity;
  MatrixMultiply(light.viewMatrix, orientation.transformMatrix, lightFromEntity);

  matrix_t& attenuation = light.attenuationMatrix;
  MatrixIdentity(attenuation);
  if (light.type == RL_PROJ) {
    // An inverse light made projective has no falloff: its depth keeps scale 1 rather than 1/0.
    // Its projection gives x / w and y / w in 0..1 already: a second bias would crowd the light
    // into a quarter of its image.
    const float falloff = std::min(light.falloffLength, 1.0f);
    // A falloff of 0.25 scales depth by 4; lengths of 1 or more leave it at 1.
    MatrixMultiplyScale(attenuation, 1.0f, 1.0f, falloff > 0.0f ? 1.0f / falloff : 1.0f);
  } else {
    // Maps clip coordinates from -1..1 to 0..1: -1 * 0.5 + 0.5 = 0 and 1 * 0.5 + 0.5 = 1.
    MatrixMultiplyTranslation(attenuation, 0.5f, 0.5f, 0.5f);
    MatrixMultiplyScale(attenuation, 0.5f, 0.5f, 0.5f);
  }
  // Multiplied on the right, so a point passes from entity to light space, then through the
  // projection, and last through the scale or bias.
  MatrixMultiplyInPlace(attenuation, light.projectionMatrix);
  MatrixMultiplyInPlace(attenuation, lightFromEntity);
  if (light.type != RL_DIRECTIONAL) {
    MatrixCopy(attenuation, light.viewProjectionMatrices[0]);
  }
}
