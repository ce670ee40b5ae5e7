// The stage colour: what rgbGen and alphaGen make of the stage's settings, the view time and the
// current entity and light, before the vertex colour (u_ColorModulate) is added on the GPU.
#pragma once

#include "engine/renderer/backend/tess/stagemath/StageInputs.h"

struct shaderStage_t;

// Writes red, green, blue and alpha.
void R_ComputeStageColor(const shaderStage_t& stage, const StageInputs& inputs, float color[4]);
