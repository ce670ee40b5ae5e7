// The operations a finished stage is drawn with: its render operation and the material system's
// three, chosen by stage type.
//
// Render_generic, Render_generic3D, Render_lightMapping, Render_reflection_CB, Render_skybox,
// Render_screen, Render_portal, Render_heatHaze, Render_liquid and Render_fog draw
// (backend/tess/renderers).
#pragma once

#include <cstdint>

#include "engine/renderer/shaders/records/ShaderRecords.h"

void Render_NONE(shaderStage_t* stage);
void Render_generic(shaderStage_t* stage);
void Render_generic3D(shaderStage_t* stage);
void Render_lightMapping(shaderStage_t* stage);
void Render_reflection_CB(shaderStage_t* stage);
void Render_skybox(shaderStage_t* stage);
void Render_screen(shaderStage_t* stage);
void Render_portal(shaderStage_t* stage);
void Render_heatHaze(shaderStage_t* stage);
void Render_liquid(shaderStage_t* stage);
void Render_fog(shaderStage_t* stage);

// The kinds of material program, each with its set of the material system's operations.
#define CORVEX_MATERIAL_KINDS(X) \
  X(NONE)                        \
  X(Generic3D) X(LightMapping) X(Reflection) X(Skybox) X(Screen) X(HeatHaze) X(Liquid) X(Fog)

enum class MaterialKind : int {
#define CORVEX_MATERIAL_KIND(Kind) Kind,
  CORVEX_MATERIAL_KINDS(CORVEX_MATERIAL_KIND)
#undef CORVEX_MATERIAL_KIND
};
#define CORVEX_COUNT_MATERIAL_KIND(Kind) +1
constexpr int kMaterialKinds = 0 CORVEX_MATERIAL_KINDS(CORVEX_COUNT_MATERIAL_KIND);
#undef CORVEX_COUNT_MATERIAL_KIND

struct MaterialOperations {
  MaterialSurfaceUpdater updater;
  MaterialBinder binder;
  MaterialSelector selector;
};
// By kind: filled during static initialisation by the material system when it is linked in,
// null otherwise (and for NONE, whose stages form no material).
extern MaterialOperations materialOperations[kMaterialKinds];

// Chooses the operations and pass flags of every working stage.
void SetStageRenderers();
