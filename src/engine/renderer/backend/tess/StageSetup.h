// What a stage iterator works out before it calls a stage's renderer: the stage colour and
// texture matrices of the batch's stage, the light and deluxe modes of its surface, and the
// images of its texture bundles.
//
// Back-end thread only.
#pragma once

#include <cstdint>

#include "engine/renderer/backend/tess/stagemath/StageInputs.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"

// The view time, entity and light of the batch being drawn.
StageInputs Tess_StageInputs();

// tess.svars.color for the stage.
void Tess_ComputeColor(const shaderStage_t* stage);
// tess.svars.texMatrices, one per bundle of the stage.
void Tess_ComputeTexMatrices(const shaderStage_t* stage);

// The light and deluxe modes the batch's surface is drawn with for a stage of that type.
void R_SelectLightAndDeluxeMode(stageKind_t stageType, int& lightMode, int& deluxeMode);
// The same for a surface of shader with that lightmap (-1 none), of the BSP world or not.
void R_SelectLightAndDeluxeModeFor(const shader_t* shader, stageKind_t stageType, bool bspSurface,
                                   int lightmapNum, int& lightMode, int& deluxeMode);

// Binds the bundle's image for the view time (animMap frames, videos) to unit and returns its
// bindless handle (0 without bindless textures).
uint64_t GL_BindTextureBundle(int unit, const textureBundle_t* bundle);
