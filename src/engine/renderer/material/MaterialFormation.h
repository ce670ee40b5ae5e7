// Forming the world's materials: every surface stage joins the first equal material of its pack
// (a later stage of a surface never an earlier material than its previous stage's), and the
// materials buffer is laid out, static slots first, then the dynamic region rewritten each frame.
//
// Main thread, while the world's materials are generated. No GL: the stage selectors choose the
// programs, which the caller has built.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/renderer/material/MaterialSystem.h"

// The stage of a draw surface that forms no material (its program class draws nothing).
constexpr uint32_t kNoMaterial = UINT32_MAX;

// The shader a world draw surface is drawn with: its remap target when it has one.
inline shader_t* R_MaterialShaderOf(const drawSurf_t& drawSurf) {
  shader_t* shader = drawSurf.shader;
  return shader->remapTarget != nullptr ? shader->remapTarget : shader;
}
inline int R_MaterialStageCount(const drawSurf_t& drawSurf) {
  return std::min(R_MaterialShaderOf(drawSurf)->StageCount(), kMaxShaderStages);
}

// Calls visit(d, i) for every stage i of a draw surface d of the material (material id of pack
// packID) that belongs to it, in its draw surfaces' order.
template <typename Visit>
void R_ForEachSurfaceStage(MaterialSystem& system, uint32_t packID, uint32_t id, Visit visit) {
  const Material& material = system.materialPacks[packID].materials[id];
  for (uint32_t d : material.drawSurfs) {
    const MaterialSurfaceData& data = system.surfaceData[d];
    for (int i = 0; i < R_MaterialStageCount(system.drawSurfs[d]); ++i) {
      if (data.materialIDs[i] == id && data.materialPackIDs[i] == packID) visit(d, uint32_t(i));
    }
  }
}

// The lightmap number kept in the draw surface's sort key (-1 none).
int R_MaterialLightmapNum(const drawSurf_t& drawSurf);

// Pack 0 takes the depth pre-pass shaders, pack 1 the opaque ones, pack 2 the rest.
uint32_t R_MaterialPackOfSort(float sort);

// Forms the materials of every draw surface of system.drawSurfs the material system draws,
// counting totalDrawSurfs; the others are left without material data.
void R_FormMaterials(MaterialSystem& system);

// Why the world cannot be drawn by the material system (limits and descriptor room), or empty.
std::string R_MaterialLimitsExceeded(const MaterialSystem& system);

// Word offsets of every material's static and dynamic slots, and each surface stage's slot
// (in strides from the start of its region: the dynamic region for dynamic stages).
void R_LayOutMaterialsBuffer(MaterialSystem& system);

// Global ids, batch offsets and counts of the materials: one draw command per surface stage.
void R_LayOutSurfaceCommands(MaterialSystem& system);

// The surface commands of draw surface d with its companions, in descriptor order.
uint32_t R_SurfaceCommandIdCount(const MaterialSystem& system, uint32_t d);
