// Which of a stage's uniform values change from frame to frame: those are rewritten every frame,
// the others written once per world.
#pragma once

struct shaderStage_t;

// Sets the stage's dynamic, colorDynamic, texMatricesDynamic and texturesDynamic flags.
void R_ClassifyMaterialStage(shaderStage_t& stage);
