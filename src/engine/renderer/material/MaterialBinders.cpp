// The material system's per-view set-up of a material before it is drawn (the binders): the
// program of its macros and deform bound, and the uniforms all its surfaces share (matrices, view
// origin, time, framebuffer and lighting textures), as the classic stage renderer sets them.
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/FogVectors.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/MaterialRecords.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Any blend factor bit makes a material count as blended; with none set it is opaque.
bool Blended(uint32_t stateBits) { return (stateBits & GLS_BLEND_BITS) != 0; }

// What the profiler shows of the material: its sub-group weight by mode.
uint32_t ProfilerWeight(int mode, bool blended) {
  // Modes 0 to 2 give weight 1 and modes 3 to 5 weight 2; within each three the weight goes to
  // opaque materials, then to blended ones, then to both. Mode 3 thus gives 2 to an opaque
  // material and 0 to a blended one, and a mode outside 0 to 5 gives 0.
  switch (mode) {
    case 0: return blended ? 0 : 1;
    case 1: return blended ? 1 : 0;
    case 2: return 1;
    case 3: return blended ? 0 : 2;
    case 4: return blended ? 2 : 0;
    case 5: return 2;
    default: return 0;
  }
}

// A template because each program class declares uniform members of its own. With the profiler
// setting off neither uniform is written.
template <typename Program>
void SetProfilerUniforms(Program& program, const Material& material) {
  if (!r_profilerRenderSubGroups.Get()) return;
  program.u_ProfilerZero::SetValue(0.0f);
  program.u_ProfilerRenderSubGroups::SetValue(
      ProfilerWeight(r_profilerRenderSubGroupsMode.Get(), Blended(material.stateBits)));
}

// The eye comes from the view's world orientation; BindGeneric3D does not use this and reads
// backEnd.orientation instead.
template <typename Program>
void SetViewOrigin(Program& program) {
  const float* eye = backEnd.viewParms.worldOrientation.viewOrigin;
  program.u_ViewOrigin::SetValue(eye[0], eye[1], eye[2]);
}

// The order here is the one the binders share: the macros are set first because they select which
// variant of the program is bound, then the program is bound for the material's deform, and only
// then are uniforms set, as they go to that variant.
void BindGeneric3D(Material& material) {
  GLShader_genericMaterial& program = *gl_genericMaterialShader;
  const MaterialMacros& macros = material.macros;
  program.GLCompileMacro_USE_TCGEN_ENVIRONMENT::SetEnabled(macros.tcGenEnvironment);
  program.GLCompileMacro_USE_TCGEN_LIGHTMAP::SetEnabled(macros.tcGenLightmap);
  program.GLCompileMacro_USE_DEPTH_FADE::SetEnabled(macros.depthFade);
  program.BindProgram(material.deformIndex);
  // The eye and up vector are needed only to generate environment coordinates, so other variants
  // skip them. Up is the third axis of the orientation.
  if (macros.tcGenEnvironment) {
    const orientationr_t& view = backEnd.orientation;
    program.u_ViewOrigin::SetValue(view.viewOrigin[0], view.viewOrigin[1], view.viewOrigin[2]);
    program.u_ViewUp::SetValue(view.axis[2][0], view.axis[2][1], view.axis[2][2]);
  }
  SetStandardTransforms(program);
  program.u_DepthMap::SetValueBindless(GL_BindToTMU(1, rendererGlobals.renderTargets.currentDepth));
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  SetProfilerUniforms(program, material);
}

// The scene's lights, read from the light tiles as an image on unit 0 as the classic path does.
void BindTiledLights(GLShader_lightMappingMaterial& program) {
  // A count left from earlier tiles must not be used when none were built, so it becomes 0. The
  // light buffer is then left unbound, while the uniform is still written to replace the value of
  // an earlier bind.
  const int lights = backEnd.lightTilesBuilt ? backEnd.tiledLightCount : 0;
  program.u_numLights::SetValue(lights);
  image_t* tiles = rendererGlobals.renderTargets.lighttile;
  if (tiles != nullptr) GL_BindImageForLoad(0, tiles, GL_RGBA32UI);
  if (lights > 0) program.u_Lights::SetBuffer(rendererGlobals.dlightUBO);
}

void BindLightMapping(Material& material) {
  GLShader_lightMappingMaterial& program = *gl_lightMappingMaterialShader;
  const MaterialMacros& macros = material.macros;
  // Reflection needs the material's specular mapping, the configuration's support and a scene that
  // does not refuse cube maps. The result picks the program variant here and decides below whether
  // the environment maps are bound, so the two cannot disagree.
  const bool reflective = macros.specularMapping && glConfigExt.reflectionMapping &&
                          (backEnd.refdef.flags & RDF_NOCUBEMAP) == 0;
  program.GLCompileMacro_USE_BSP_SURFACE::SetEnabled(macros.bspSurface);
  program.GLCompileMacro_USE_DELUXE_MAPPING::SetEnabled(macros.deluxeMapping);
  program.GLCompileMacro_USE_GRID_LIGHTING::SetEnabled(macros.gridLighting);
  program.GLCompileMacro_USE_GRID_DELUXE_MAPPING::SetEnabled(macros.gridDeluxeMapping);
  program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(macros.heightMapInNormalMap);
  program.GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(macros.reliefMapping);
  program.GLCompileMacro_USE_REFLECTIVE_SPECULAR::SetEnabled(reflective);
  program.GLCompileMacro_USE_PHYSICAL_MAPPING::SetEnabled(macros.physicalMapping);
  program.BindProgram(material.deformIndex);
  // The two flags are those the grid macros were set from, which keeps the bound grid textures in
  // step with the variant.
  BindLightGrid(program, macros.gridLighting, macros.gridDeluxeMapping, 4, 5);
  // Tiled lights are bound only for renderer setting 1; any other value leaves the light count
  // uniform untouched.
  if (r_realtimeLightingRenderer.Get() == 1) BindTiledLights(program);
  SetViewOrigin(program);
  SetStandardTransforms(program);
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  if (reflective) SetEnvironmentMaps(program);
  SetProfilerUniforms(program, material);
}

// Besides the two macros for height and relief in the normal map, this needs only the eye and the
// transforms; no time or profiler uniform is set.
void BindReflection(Material& material) {
  GLShader_reflectionMaterial& program = *gl_reflectionMaterialShader;
  program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(
      material.macros.heightMapInNormalMap);
  program.GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(material.macros.reliefMapping);
  program.BindProgram(material.deformIndex);
  SetViewOrigin(program);
  SetStandardTransforms(program);
}

void BindSkybox(Material& material) {
  GLShader_skyboxMaterial& program = *gl_skyboxMaterialShader;
  program.BindProgram(material.deformIndex);
  SetViewOrigin(program);
  SetStandardTransforms(program);
}

// The first surface stage of the material.
const shaderStage_t* FirstStageOf(const Material& material) {
  const MaterialSystem& system = materialSystem;
  // A material without surfaces has no stage to take a picture from.
  if (material.drawSurfs.empty()) return nullptr;
  const uint32_t d = material.drawSurfs.front();
  const MaterialSurfaceData& data = system.surfaceData[d];
  // A surface can have stages in several materials, so the one belonging here is searched for.
  // Both numbers must match, because a material id is an index within its pack: id 3 of pack 0 and
  // id 3 of pack 1 are different materials.
  for (int i = 0; i < R_MaterialStageCount(system.drawSurfs[d]); ++i) {
    if (data.materialIDs[i] == material.id && data.materialPackIDs[i] == material.sort) {
      return &R_MaterialShaderOf(system.drawSurfs[d])->stages[i];
    }
  }
  return nullptr;
}

// A screen stage's picture is a global uniform: the bundle of the material's first stage.
void BindScreen(Material& material) {
  GLShader_screenMaterial& program = *gl_screenMaterialShader;
  program.BindProgram(material.deformIndex);
  // Only the combined matrix at the top of the matrix stack is set, in place of the standard
  // transforms of the other binders.
  program.u_ModelViewProjectionMatrix::SetValue(
      false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  // When no stage is found, the picture uniform keeps its earlier value.
  if (const shaderStage_t* stage = FirstStageOf(material)) {
    program.u_CurrentMap::SetValueBindless(
        GL_BindTextureBundle(0, &stage->bundles[TB_COLORMAP]));
  }
}

// The first of the two haze passes: the picture bent into the other main framebuffer.
void BindHeatHaze(Material& material) {
  GLShader_heatHazeMaterial& program = *gl_heatHazeMaterialShader;
  program.BindProgram(material.deformIndex);
  SetStandardTransforms(program);
  // The true argument asks for the matrix to be transposed on upload, where the other matrix
  // uniforms in these binders pass false.
  program.u_ModelViewMatrixTranspose::SetValue(true, glState.modelViewMatrix[glState.stackIndex]);
  program.u_ProjectionMatrixTranspose::SetValue(true,
                                                glState.projectionMatrix[glState.stackIndex]);
  // The pass reads the active main picture and draws into the other: with framebuffer 0 active,
  // image 0 is sampled and framebuffer 1 is bound. GL leaves reading an image undefined while it
  // is also being drawn into, so the two must differ.
  const int active = backEnd.currentMainFBO;
  program.u_CurrentMap::SetValueBindless(
      GL_BindToTMU(1, rendererGlobals.renderTargets.currentRender[active]));
  program.u_DeformEnable::SetValue(1.0f);
  // This binder leaves a different framebuffer bound than it found, and backEnd.currentMainFBO is
  // not changed to match.
  R_BindFBO(rendererGlobals.fbos.main[1 - active]);
}

void BindLiquid(Material& material) {
  GLShader_liquidMaterial& program = *gl_liquidMaterialShader;
  const MaterialMacros& macros = material.macros;
  program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(macros.heightMapInNormalMap);
  program.GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(macros.reliefMapping);
  program.GLCompileMacro_USE_GRID_LIGHTING::SetEnabled(macros.gridLighting);
  program.GLCompileMacro_USE_GRID_DELUXE_MAPPING::SetEnabled(macros.gridDeluxeMapping);
  program.BindProgram(material.deformIndex);
  SetViewOrigin(program);
  SetStandardTransforms(program);
  BindLightGrid(program, macros.gridLighting, macros.gridDeluxeMapping, 6, 7);
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  // A copy is sampled because the result of reading the picture while drawing into it is undefined
  // in GL.
  program.u_CurrentMap::SetValueBindless(GL_BindToTMU(0, RB_CopyOfPicture()));
  program.u_DepthMap::SetValueBindless(GL_BindToTMU(2, targets.currentDepth));
  program.u_PortalMap::SetValueBindless(GL_BindToTMU(1, targets.portalRender));
  program.u_UnprojectMatrix::SetValue(false, backEnd.viewParms.unprojectionMatrix);
}

void BindFog(Material& material) {
  GLShader_fogTarsk3Material& program = *gl_fogTarsk3MaterialShader;
  program.BindProgram(material.deformIndex);
  // A material without a fog volume keeps whatever fog vectors the program had before.
  if (material.fog != nullptr) R_SetFogVectors(program, *material.fog);
  SetStandardTransforms(program);
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  program.u_FogMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.fogImage));
}

// The initializer runs for its side effect: it puts each binder in the table entry of its material
// kind, so no caller has to register them. The bool exists only to have something to initialize. A
// new kind needs its own line here to get a binder.
[[maybe_unused]] const bool registered = [] {
  materialOperations[int(MaterialKind::Generic3D)].binder = BindGeneric3D;
  materialOperations[int(MaterialKind::LightMapping)].binder = BindLightMapping;
  materialOperations[int(MaterialKind::Reflection)].binder = BindReflection;
  materialOperations[int(MaterialKind::Skybox)].binder = BindSkybox;
  materialOperations[int(MaterialKind::Screen)].binder = BindScreen;
  materialOperations[int(MaterialKind::HeatHaze)].binder = BindHeatHaze;
  materialOperations[int(MaterialKind::Liquid)].binder = BindLiquid;
  materialOperations[int(MaterialKind::Fog)].binder = BindFog;
  return true;
}();

}  // namespace
