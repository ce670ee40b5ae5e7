// The operations a finished stage is drawn with: its render operation and the material system's
// three, chosen by stage type.
//
// Render_generic, Render_generic3D, Render_lightMapping, Render_reflection_CB, Render_skybox,
// Render_screen, Render_portal, Render_heatHaze, Render_liquid and Render_fog draw
// (backend/tess/renderers).
// FIXME: the material system's operations draw nothing yet; its drawing gives them their bodies
// under these names.
#pragma once

#include <cstdint>

struct Material;
struct drawSurf_t;
struct shaderStage_t;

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

#define CORVEX_DECLARE_MATERIAL_OPERATIONS(Kind)                                              \
  void UpdateSurfaceData##Kind(uint32_t* materials, Material& material, drawSurf_t* drawSurf, \
                               uint32_t stage);                                               \
  void BindShader##Kind(Material& material);                                                  \
  void ProcessMaterial##Kind(Material& material, shaderStage_t* stage, drawSurf_t* drawSurf);
CORVEX_MATERIAL_KINDS(CORVEX_DECLARE_MATERIAL_OPERATIONS)
#undef CORVEX_DECLARE_MATERIAL_OPERATIONS

// Chooses the operations and pass flags of every working stage.
void SetStageRenderers();
