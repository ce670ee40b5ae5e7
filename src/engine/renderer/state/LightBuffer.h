// The tiled renderer's light buffer: one record per real-time light of the scene that is not
// inverse, in the layout of the "u_Lights" uniform block (std140) of the light-tile and
// light-mapping programs.
#pragma once

#include "engine/renderer/state/SceneRecords.h"

struct shaderLight_t {
  float center[3];
  float radius;
  float color[3];  // colour × scale × 4
  float type;      // refLightType_t
  float direction[3];
  float angle;  // cosine of a projective light's half cone
};
static_assert(sizeof(shaderLight_t) == 48);

// Room for every light a scene may hold: the size of the programs' uniform block.
constexpr int kLightBufferBytes = kMaxRefLights * int(sizeof(shaderLight_t));
