// The material system's choice of program for each kind of stage (the selectors): the program
// class, its compile macros, the deform index, the vertex colour and, for fog, the fog record.
// Without its program class (a feature switched off at start) a stage forms no material.
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/stagemath/LightModes.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/MaterialRecords.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// True when the colour or the alpha comes from the vertices, inverted or not.
bool UsesVertexColour(const shaderStage_t& stage) {
  return stage.rgbGen == colorSource_t::VERTEX || stage.rgbGen == colorSource_t::ONE_MINUS_VERTEX ||
         stage.alphaGen == alphaSource_t::VERTEX ||
         stage.alphaGen == alphaSource_t::ONE_MINUS_VERTEX;
}

// Common last step of the selectors. GetProgram resolves the permutation from the macros now
// enabled on the program, so callers must set them all before this call. A null program leaves
// material.program at 0, which forms no material. The stride is the record's struct size plus its
// padding, in words; the updaters multiply a surface's slot by it, so slot 3 with a stride of 16
// starts at word 48.
template <typename Program>
void Choose(Material& material, Program* program, const shaderStage_t& stage) {
  if (program == nullptr) return;
  material.shader = program;
  material.deformIndex = stage.deformVariant;
  material.stride =
      uint32_t(program->GetMaterialStructSize() + program->GetMaterialStructPadding());
  material.program = program->GetProgram(material.deformIndex);
}

// The macros are kept in the material as well as set on the program, because the program object is
// shared and the next stage changes its settings.
void SelectGeneric3D(Material& material, shaderStage_t* stage, drawSurf_t*) {
  MaterialMacros& macros = material.macros;
  macros.tcGenEnvironment = stage->tcGenEnvironment;
  macros.tcGenLightmap = stage->tcGenLightmap;
  macros.depthFade = stage->depthFade;
  material.vertexColour = UsesVertexColour(*stage);
  GLShader_genericMaterial* program = gl_genericMaterialShader;
  if (program == nullptr) return;
  // Each macro is set whether on or off: one left alone would keep the value chosen for the stage
  // before, and GetProgram would return the wrong permutation.
  program->GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetEnabled(macros.tcGenEnvironment);
  program->GLCompileMacro_USE_TCGEN_LIGHTMAP::SetEnabled(macros.tcGenLightmap);
  program->GLCompileMacro_USE_DEPTH_FADE::SetEnabled(macros.depthFade);
  Choose(material, program, *stage);
}

// The light and deluxe modes are derived from the draw surface itself, not from the tessellator,
// which is not set up for this surface here. UpdateLightMapping derives them again when it writes
// the record, and the two results have to agree: the permutation chosen here decides which of the
// written values the program reads.
void SelectLightMapping(Material& material, shaderStage_t* stage, drawSurf_t* drawSurf) {
  int lightMode = 0, deluxeMode = 0;
  R_SelectLightAndDeluxeModeFor(drawSurf->shader, stage->type, drawSurf->worldSurface,
                                R_MaterialLightmapNum(*drawSurf), lightMode, deluxeMode);
  MaterialMacros& macros = material.macros;
  macros.bspSurface = drawSurf->worldSurface;
  // deluxeMode holds a single value, so at most one of deluxeMapping and gridDeluxeMapping is
  // true.
  macros.deluxeMapping = deluxeMode == kDeluxeMap;
  macros.gridDeluxeMapping = deluxeMode == kGridDeluxe;
  macros.gridLighting = lightMode == kGridLight;
  macros.heightMapInNormalMap = stage->heightMapInNormalMap;
  macros.reliefMapping = stage->useReliefMapping;
  macros.normalScale = stage->normalFormat[0] != 0;
  macros.specularMapping = stage->useSpecularMapping;
  macros.physicalMapping = stage->usePhysicalMapping;
  // The vertex colours light vertex-lit surfaces.
  material.vertexColour = UsesVertexColour(*stage) || lightMode == kVertexLight;
  GLShader_lightMappingMaterial* program = gl_lightMappingMaterialShader;
  if (program == nullptr) return;
  program->GLCompileMacro_USE_BSP_SURFACE::SetEnabled(macros.bspSurface);
  program->GLCompileMacro_USE_DELUXE_MAPPING::SetEnabled(macros.deluxeMapping);
  program->GLCompileMacro_USE_GRID_LIGHTING::SetEnabled(macros.gridLighting);
  program->GLCompileMacro_USE_GRID_DELUXE_MAPPING::SetEnabled(macros.gridDeluxeMapping);
  program->GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(macros.heightMapInNormalMap);
  program->GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(macros.reliefMapping);
  // The reflective specular permutation is switched by the stage's specular mapping flag.
  program->GLCompileMacro_USE_REFLECTIVE_SPECULAR::SetEnabled(macros.specularMapping);
  program->GLCompileMacro_USE_PHYSICAL_MAPPING::SetEnabled(macros.physicalMapping);
  Choose(material, program, *stage);
}

// Height map and relief mapping are the two choices that change this program; probe, normal map
// and scale are values in the record UpdateReflection writes.
void SelectReflection(Material& material, shaderStage_t* stage, drawSurf_t*) {
  material.macros.heightMapInNormalMap = stage->heightMapInNormalMap;
  material.macros.reliefMapping = stage->useReliefMapping;
  GLShader_reflectionMaterial* program = gl_reflectionMaterialShader;
  if (program == nullptr) return;
  program->GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(stage->heightMapInNormalMap);
  program->GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(stage->useReliefMapping);
  Choose(material, program, *stage);
}

// No compile macro is set for the sky box, so the deform index alone picks the permutation.
void SelectSkybox(Material& material, shaderStage_t* stage, drawSurf_t*) {
  Choose(material, gl_skyboxMaterialShader, *stage);
}

// Like the sky box, varied by the deform index alone. No updater is registered for this kind, so
// its stages write no record values.
void SelectScreen(Material& material, shaderStage_t* stage, drawSurf_t*) {
  Choose(material, gl_screenMaterialShader, *stage);
}

// Also varied by the deform index alone; the deform magnitude and the normal map are record
// values.
void SelectHeatHaze(Material& material, shaderStage_t* stage, drawSurf_t*) {
  Choose(material, gl_heatHazeMaterialShader, *stage);
}

// Of the light modes, only the two grid ones reach the program's macros. A liquid surface with a
// lightmap or a deluxe map therefore gets the same permutation as one with neither.
void SelectLiquid(Material& material, shaderStage_t* stage, drawSurf_t* drawSurf) {
  int lightMode = 0, deluxeMode = 0;
  R_SelectLightAndDeluxeModeFor(drawSurf->shader, stage->type, drawSurf->worldSurface,
                                R_MaterialLightmapNum(*drawSurf), lightMode, deluxeMode);
  MaterialMacros& macros = material.macros;
  macros.heightMapInNormalMap = stage->heightMapInNormalMap;
  macros.reliefMapping = stage->useReliefMapping;
  macros.gridLighting = lightMode == kGridLight;
  macros.gridDeluxeMapping = deluxeMode == kGridDeluxe;
  GLShader_liquidMaterial* program = gl_liquidMaterialShader;
  if (program == nullptr) return;
  program->GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(macros.heightMapInNormalMap);
  program->GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(macros.reliefMapping);
  program->GLCompileMacro_USE_GRID_LIGHTING::SetEnabled(macros.gridLighting);
  program->GLCompileMacro_USE_GRID_DELUXE_MAPPING::SetEnabled(macros.gridDeluxeMapping);
  Choose(material, program, *stage);
}

// Fog 0 stands for no fog, so with numFogs at 3 the indexes 1 and 2 pass. The early return leaves
// program at 0 and the stage forms no material. The fog record is kept in the material because
// UpdateFog takes the colour from it; it points into the world's array and must not outlive that
// world.
void SelectFog(Material& material, shaderStage_t* stage, drawSurf_t* drawSurf) {
  const world_t* world = rendererGlobals.world;
  if (world == nullptr || drawSurf->fogIndex < 1 || drawSurf->fogIndex >= world->numFogs) return;
  material.fog = &world->fogs[drawSurf->fogIndex];
  Choose(material, gl_fogTarsk3MaterialShader, *stage);
}

// Runs during static initialisation, without a call from elsewhere. Only the selector of each
// entry is filled here; the updaters are registered in the same table by MaterialUpdaters.cpp. A
// new kind of material needs its selector added to this list.
[[maybe_unused]] const bool registered = [] {
  materialOperations[int(MaterialKind::Generic3D)].selector = SelectGeneric3D;
  materialOperations[int(MaterialKind::LightMapping)].selector = SelectLightMapping;
  materialOperations[int(MaterialKind::Reflection)].selector = SelectReflection;
  materialOperations[int(MaterialKind::Skybox)].selector = SelectSkybox;
  materialOperations[int(MaterialKind::Screen)].selector = SelectScreen;
  materialOperations[int(MaterialKind::HeatHaze)].selector = SelectHeatHaze;
  materialOperations[int(MaterialKind::Liquid)].selector = SelectLiquid;
  materialOperations[int(MaterialKind::Fog)].selector = SelectFog;
  return true;
}();

}  // namespace
