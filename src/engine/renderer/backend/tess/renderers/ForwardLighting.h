// Forward lighting: one real-time light's share of a lit surface stage, drawn in a pass of its
// own with the program of the light's type (omni, projective or the sun) and blended onto what
// the opaque pass drew. Tess_StageIteratorLighting (StageIterators.h) calls these.
//
// Back-end thread only.
#pragma once

#include "engine/core/MathMatrix.h"

struct shaderStage_t;
struct trRefLight_t;

// One attenuation stage of the light's shader applied to a surface stage.
struct ForwardLightPass {
  const trRefLight_t* light;
  const shaderStage_t* attenuationStage;  // across the light (its XY map)
  const shaderStage_t* falloffStage;      // along the light (its Z map): the shader's first
  matrix_t attenuationMatrix;             // the stage's texture matrix × the light's
  float color[3];                         // what the light adds at full strength
};

// Whether the light is drawn with its shadow maps: shadow mapping is on, the light casts shadows
// and has a shadow level.
bool RB_LightCastsShadowMaps(const trRefLight_t& light);

void Render_forwardLighting_DBS_omni(const shaderStage_t& stage, const ForwardLightPass& pass);
void Render_forwardLighting_DBS_proj(const shaderStage_t& stage, const ForwardLightPass& pass);
void Render_forwardLighting_DBS_directional(const shaderStage_t& stage,
                                            const ForwardLightPass& pass);
