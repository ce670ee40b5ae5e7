// Lit stages: the diffuse map with its normal, height and material maps, lit by the vertex
// colours, the light grid or the lightmap of the surface.
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/backend/tess/stagemath/LightModes.h"
#include "engine/renderer/backend/tess/stagemath/TexMatrices.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/expressions/ExpressionEval.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

image_t* ListedOr(const std::vector<image_t*>& list, int index, image_t* fallback) {
  if (index < 0 || size_t(index) >= list.size() || list[size_t(index)] == nullptr) return fallback;
  return list[size_t(index)];
}

void BindLightTextures(GLShader_lightMapping& program, int lightMode, int deluxeMode) {
  const RendererGlobals& g = rendererGlobals;
  BindLightGrid(program, lightMode == kGridLight, deluxeMode == kGridDeluxe, 4, 5);
  if (lightMode != kGridLight) {
    image_t* light = lightMode == kLightmap ? ListedOr(g.lightmaps, tess.lightmapNum, g.whiteImage)
                                            : g.whiteImage;
    program.u_LightMap::SetValueBindless(GL_BindToTMU(4, light));
  }
  if (deluxeMode != kGridDeluxe) {
    image_t* deluxe = deluxeMode == kDeluxeMap
                          ? ListedOr(g.deluxemaps, tess.lightmapNum, g.blackImage)
                          : g.blackImage;
    program.u_DeluxeMap::SetValueBindless(GL_BindToTMU(5, deluxe));
  }
}

void SetSurfaceMaps(GLShader_lightMapping& program, const shaderStage_t& stage,
                    const StageInputs& inputs) {
  SetReliefMapping(program, stage, 2, inputs.operands);
  program.u_DiffuseMap::SetValueBindless(GL_BindTextureBundle(0, &stage.bundles[TB_COLORMAP]));
  if (stage.type != stageKind_t::LIGHTMAP) {
    program.u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
  }
  if (r_normalMapping->integer != 0 || stage.heightMapInNormalMap) {
    program.u_NormalMap::SetValueBindless(GL_BindToTMU(1, NormalMapOf(stage)));
  }
  // Without a scale of its own the normal map is taken as it is: a zero scale has no direction.
  if (!SetNormalScale(program, stage, inputs)) program.u_NormalScale::SetValue(1.0f, 1.0f, 1.0f);
  // The program reads both maps whatever the stage has: a stage without one gets black, not
  // what another pass left on the unit.
  image_t* black = rendererGlobals.blackImage;
  const bool materials = stage.useSpecularMapping || stage.usePhysicalMapping;
  program.u_MaterialMap::SetValueBindless(
      GL_BindToTMU(3, materials ? BundleImageOr(stage, TB_MATERIALMAP, black) : black));
  if (stage.useSpecularMapping) SetSpecularExponent(program, stage, inputs.operands);
  program.u_GlowMap::SetValueBindless(
      GL_BindToTMU(6, stage.useGlowMapping ? BundleImageOr(stage, TB_GLOWMAP, black) : black));
}

// The scene's lights in the light buffer, once the light tiles hold them.
void SetTiledLights(GLShader_lightMapping& program) {
  const int lights = backEnd.lightTilesBuilt ? backEnd.tiledLightCount : 0;
  program.u_numLights::SetValue(lights);
  image_t* tiles = rendererGlobals.renderTargets.lighttile;
  // With bindless textures the program reads the tiles as an image on unit 0, as a bindless
  // integer sampler breaks the pipeline on some drivers. It reads them without lights too, and an
  // empty image unit crashes those drivers.
  const bool tilesAsImage =
      glConfigExt.usingBindlessTextures && glConfigExt.shadingLanguageVersion >= 420;
  if (tilesAsImage && tiles != nullptr) GL_BindImageForLoad(0, tiles, GL_RGBA32UI);
  if (lights == 0) return;
  program.u_Lights::SetBuffer(rendererGlobals.dlightUBO);
  if (!tilesAsImage) program.u_LightTiles::SetValueBindless(GL_BindToTMU(9, tiles));
}

}  // namespace

void Render_lightMapping(shaderStage_t* stage) {
  int lightMode = 0, deluxeMode = 0;
  R_SelectLightAndDeluxeMode(stage->type, lightMode, deluxeMode);
  int colorGen = ModulatedColorGen(stage->rgbGen);
  uint32_t state = stage->glState;
  if (lightMode == kVertexLight) {
    // The vertex colours are the light.
    tess.svars.color[0] = tess.svars.color[1] = tess.svars.color[2] = 0.0f;
    colorGen = int(colorSource_t::VERTEX);
  }
  if (lightMode == kLightmap && r_showLightMaps->integer != 0) {
    state &= ~(GLS_BLEND_BITS | kAlphaTestBits);
  }

  // Probe views leave reflections out: they would show the probes being rendered.
  const bool reflective = stage->useSpecularMapping && glConfigExt.reflectionMapping &&
                          (backEnd.refdef.flags & RDF_NOCUBEMAP) == 0;

  GL_State(state);
  GLShader_lightMapping& program = *gl_lightMappingShader;
  Tess_SelectVertexDeforms(program);
  program.GLCompileMacro_USE_BSP_SURFACE::SetEnabled(tess.bspSurface);
  program.GLCompileMacro_USE_DELUXE_MAPPING::SetEnabled(deluxeMode == kDeluxeMap);
  program.GLCompileMacro_USE_GRID_LIGHTING::SetEnabled(lightMode == kGridLight);
  program.GLCompileMacro_USE_GRID_DELUXE_MAPPING::SetEnabled(deluxeMode == kGridDeluxe);
  program.GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP::SetEnabled(stage->heightMapInNormalMap);
  program.GLCompileMacro_USE_RELIEF_MAPPING::SetEnabled(stage->useReliefMapping);
  program.GLCompileMacro_USE_REFLECTIVE_SPECULAR::SetEnabled(reflective);
  program.GLCompileMacro_USE_PHYSICAL_MAPPING::SetEnabled(stage->usePhysicalMapping);
  program.BindProgram(stage->deformVariant);

  // World surfaces are lit in the world entity's space, models in the world.
  const float* eye = tess.bspSurface ? backEnd.orientation.viewOrigin
                                     : backEnd.viewParms.worldOrientation.viewOrigin;
  program.u_ViewOrigin::SetValue(eye[0], eye[1], eye[2]);
  SetStandardTransforms(program);
  Tess_SetVertexDeforms(program);
  if (r_realtimeLightingRenderer.Get() == kTiledLightRenderer) SetTiledLights(program);
  program.u_Time::SetValue(backEnd.refdef.timeSeconds);
  program.u_LightFactor::SetValue(lightMode != kFullBright ? rendererGlobals.mapLightFactor : 1.0f);
  SetStageColor(program, *stage, colorGen, false, 1.0f);
  if (reflective) SetEnvironmentMaps(program);
  BindLightTextures(program, lightMode, deluxeMode);
  SetSurfaceMaps(program, *stage, Tess_StageInputs());
  DrawStage(program, "Render_lightMapping");
}
