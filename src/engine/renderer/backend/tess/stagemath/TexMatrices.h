// The texture matrix of a stage's bundle from its tcMod list, and the stage's normal-map scale.
#pragma once

#include "engine/core/MathMatrix.h"
#include "engine/renderer/backend/tess/stagemath/StageInputs.h"

struct shaderStage_t;
struct textureBundle_t;

// The bundle's modifiers applied in order to the identity, each post-multiplied; a modifier of
// kind NONE ends the list.
void R_ComputeBundleTexMatrix(const textureBundle_t& bundle, const StageInputs& inputs,
                              matrix_t matrix);

// (normalScale x, normalScale y) times the stage's normal intensity (default 1), and
// normalScale z times inputs.normalScaleZ.
void R_StageNormalScale(const shaderStage_t& stage, const StageInputs& inputs, vec3_t scale);
