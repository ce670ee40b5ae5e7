// The material system's writers of a surface stage's uniform values into the materials buffer
// (the surface updaters): the values the classic stage renderer sets for that stage, stored by
// the material program's uniforms and written as its record.
#include <algorithm>

#include "engine/renderer/backend/tess/ReflectionProbes.h"
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/backend/tess/stagemath/LightModes.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/MaterialRecords.h"
#include "engine/renderer/material/WorldSurfaceRanges.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The stage to write, with the tessellator and the back end set up as the classic renderer
// finds them for this world surface; null when a static stage was written already.
shaderStage_t* BeginUpdate(drawSurf_t& drawSurf, uint32_t i) {
  MaterialSurfaceData& data = *drawSurf.materialData;
  shader_t& shader = *R_MaterialShaderOf(drawSurf);
  shaderStage_t& stage = shader.stages[i];
  if (data.initialized[i] && !stage.dynamic && !stage.colorDynamic && !stage.texMatricesDynamic) {
    return nullptr;
  }
  data.initialized[i] = true;
  tess.surfaceShader = &shader;
  tess.lightmapNum = int16_t(R_MaterialLightmapNum(drawSurf));
  tess.fogNum = int16_t(drawSurf.fogIndex);
  tess.bspSurface = drawSurf.worldSurface;
  backEnd.currentEntity = &rendererGlobals.worldEntity;
  Tess_ComputeColor(&stage);
  Tess_ComputeTexMatrices(&stage);
  // The textures' handles, without making them resident.
  materialSystemHooks.generatingDrawCommand = true;
  materialSystemHooks.numDrawCommandTextures = 0;
  return &stage;
}

// Every texture whose handle the record holds must be resident when the material draws.
void KeepRecordedTextures(Material& material) {
  MaterialSystemHooks& hooks = materialSystemHooks;
  hooks.generatingDrawCommand = false;
  for (int k = 0; k < hooks.numDrawCommandTextures; ++k) {
    Texture* texture = hooks.drawCommandTextures[k];
    if (std::ranges::find(material.textures, texture) != material.textures.end()) continue;
    material.textures.push_back(texture);
    material.texturesResident = false;
  }
}

template <typename Program>
void EndUpdate(Program& program, uint32_t* materials, Material& material,
               const drawSurf_t& drawSurf, uint32_t i) {
  KeepRecordedTextures(material);
  const uint32_t slot = drawSurf.materialData->materialsSSBOOffset[i];
  program.WriteUniformValues(materials + std::size_t(slot) * material.stride);
}

image_t* ListedOr(const std::vector<image_t*>& images, int index, image_t* fallback) {
  if (index < 0 || std::size_t(index) >= images.size() || images[std::size_t(index)] == nullptr) {
    return fallback;
  }
  return images[std::size_t(index)];
}

void UpdateGeneric3D(uint32_t* materials, Material& material, drawSurf_t* drawSurf, uint32_t i) {
  GLShader_genericMaterial* program = gl_genericMaterialShader;
  if (program == nullptr) return;
  shaderStage_t* stage = BeginUpdate(*drawSurf, i);
  if (stage == nullptr) return;
  // The matrices are global uniforms: the binder sets them per view.
  const bool lightFactor = stage->type == stageKind_t::COLORMAP && drawSurf->worldSurface;
  SetStageColor(*program, *stage, ModulatedColorGen(stage->rgbGen), lightFactor,
                rendererGlobals.mapLightFactor);
  if (stage->type == stageKind_t::STYLELIGHTMAP) {
    program->u_ColorMap::SetValueBindless(GL_BindToTMU(
        0, ListedOr(rendererGlobals.lightmaps, tess.lightmapNum, rendererGlobals.whiteImage)));
  } else {
    program->u_ColorMap::SetValueBindless(GL_BindTextureBundle(0, &stage->bundles[TB_COLORMAP]));
  }
  program->u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
  if (stage->depthFade) program->u_DepthScale::SetValue(stage->depthFadeDistance);
  EndUpdate(*program, materials, material, *drawSurf, i);
}

// The values Render_lightMapping sets for the stage; the light grid's are the binder's.
void UpdateLightMapping(uint32_t* materials, Material& material, drawSurf_t* drawSurf, uint32_t i) {
  GLShader_lightMappingMaterial* program = gl_lightMappingMaterialShader;
  if (program == nullptr) return;
  shaderStage_t* stage = BeginUpdate(*drawSurf, i);
  if (stage == nullptr) return;
  int lightMode = 0, deluxeMode = 0;
  R_SelectLightAndDeluxeMode(stage->type, lightMode, deluxeMode);
  int colorGen = ModulatedColorGen(stage->rgbGen);
  if (lightMode == kVertexLight) {
    // The vertex colours are the light.
    tess.svars.color[0] = tess.svars.color[1] = tess.svars.color[2] = 0.0f;
    colorGen = int(colorSource_t::VERTEX);
  }
  program->u_LightFactor::SetValue(lightMode != kFullBright ? rendererGlobals.mapLightFactor
                                                            : 1.0f);
  SetStageColor(*program, *stage, colorGen, false, 1.0f);
  const RendererGlobals& g = rendererGlobals;
  if (lightMode != kGridLight) {
    image_t* light = lightMode == kLightmap ? ListedOr(g.lightmaps, tess.lightmapNum, g.whiteImage)
                                            : g.whiteImage;
    program->u_LightMap::SetValueBindless(GL_BindToTMU(4, light));
  }
  if (deluxeMode != kGridDeluxe) {
    image_t* deluxe = deluxeMode == kDeluxeMap
                          ? ListedOr(g.deluxemaps, tess.lightmapNum, g.blackImage)
                          : g.blackImage;
    program->u_DeluxeMap::SetValueBindless(GL_BindToTMU(5, deluxe));
  }
  const StageInputs inputs = Tess_StageInputs();
  SetReliefMapping(*program, *stage, 2, inputs.operands);
  program->u_DiffuseMap::SetValueBindless(GL_BindTextureBundle(0, &stage->bundles[TB_COLORMAP]));
  if (stage->type != stageKind_t::LIGHTMAP) {
    program->u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
  }
  // A record's handle is sampled whatever the stage uses, where the classic path samples an
  // empty unit: the maps a stage lacks are the images that change nothing.
  program->u_NormalMap::SetValueBindless(GL_BindToTMU(1, NormalMapOf(*stage)));
  if (!SetNormalScale(*program, *stage, inputs)) {
    program->u_NormalScale::SetValue(1.0f, 1.0f, 1.0f);
  }
  const bool materialMap = stage->useSpecularMapping || stage->usePhysicalMapping;
  program->u_MaterialMap::SetValueBindless(GL_BindToTMU(
      3, materialMap ? BundleImageOr(*stage, TB_MATERIALMAP, g.blackImage) : g.blackImage));
  if (stage->useSpecularMapping) SetSpecularExponent(*program, *stage, inputs.operands);
  program->u_GlowMap::SetValueBindless(GL_BindToTMU(
      6, stage->useGlowMapping ? BundleImageOr(*stage, TB_GLOWMAP, g.blackImage) : g.blackImage));
  EndUpdate(*program, materials, material, *drawSurf, i);
}

// A fog stage's colour is its fog's; the fog vectors are the binder's, per view.
void UpdateFog(uint32_t* materials, Material& material, drawSurf_t* drawSurf, uint32_t i) {
  GLShader_fogTarsk3Material* program = gl_fogTarsk3MaterialShader;
  if (program == nullptr || material.fog == nullptr) return;
  if (BeginUpdate(*drawSurf, i) == nullptr) return;
  const float* color = material.fog->color;
  program->u_Color::SetValue(color[0], color[1], color[2], color[3]);
  EndUpdate(*program, materials, material, *drawSurf, i);
}

// The sky box's cube map, never discarding; the view is the binder's.
void UpdateSkybox(uint32_t* materials, Material& material, drawSurf_t* drawSurf, uint32_t i) {
  GLShader_skyboxMaterial* program = gl_skyboxMaterialShader;
  if (program == nullptr) return;
  shaderStage_t* stage = BeginUpdate(*drawSurf, i);
  if (stage == nullptr) return;
  image_t* sky = stage->bundles[TB_COLORMAP].images[0];
  program->u_ColorMapCube::SetValueBindless(
      GL_BindToTMU(0, sky != nullptr ? sky : rendererGlobals.blackCubeImage));
  program->u_AlphaThreshold::SetValue(1.5f);
  EndUpdate(*program, materials, material, *drawSurf, i);
}

// The values Render_heatHaze sets for the stage; the framebuffers and matrices are the binder's.
void UpdateHeatHaze(uint32_t* materials, Material& material, drawSurf_t* drawSurf, uint32_t i) {
  GLShader_heatHazeMaterial* program = gl_heatHazeMaterialShader;
  if (program == nullptr) return;
  shaderStage_t* stage = BeginUpdate(*drawSurf, i);
  if (stage == nullptr) return;
  const StageInputs inputs = Tess_StageInputs();
  program->u_DeformMagnitude::SetValue(
      EvaluateExpression(stage->deformMagnitudeExpression, 1.0f, inputs.operands));
  program->u_ColorModulate::SetUniform_ColorModulate(
      ModulatedColorGen(stage->rgbGen), ModulatedAlphaGen(stage->alphaGen), false, 1.0f);
  const float* color = tess.svars.color;
  program->u_Color::SetValue(color[0], color[1], color[2], color[3]);
  program->u_NormalMap::SetValueBindless(GL_BindToTMU(0, NormalMapOf(*stage)));
  if (SetNormalScale(*program, *stage, inputs)) {
    program->u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_NORMALMAP]);
  }
  EndUpdate(*program, materials, material, *drawSurf, i);
}

// The nearest probe seen in the normal-mapped mirror direction. A record written once cannot
// follow the eye as the classic path does: the probe nearest the surface stands for it.
void UpdateReflection(uint32_t* materials, Material& material, drawSurf_t* drawSurf, uint32_t i) {
  GLShader_reflectionMaterial* program = gl_reflectionMaterialShader;
  if (program == nullptr) return;
  shaderStage_t* stage = BeginUpdate(*drawSurf, i);
  if (stage == nullptr) return;
  const WorldSurfaceRange range = R_WorldSurfaceRange(drawSurf->surface);
  const NearestProbes nearest = RB_NearestProbes(range.origin, 1);
  const float* probe = nearest.origins[0];
  program->u_CameraPosition::SetValue(probe[0], probe[1], probe[2]);
  program->u_ColorMapCube::SetValueBindless(GL_BindToTMU(0, nearest.images[0]));
  program->u_NormalMap::SetValueBindless(GL_BindToTMU(1, NormalMapOf(*stage)));
  const StageInputs inputs = Tess_StageInputs();
  if (!SetNormalScale(*program, *stage, inputs)) program->u_NormalScale::SetValue(1.0f, 1.0f, 1.0f);
  program->u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_NORMALMAP]);
  SetReliefMapping(*program, *stage, 15, inputs.operands);
  EndUpdate(*program, materials, material, *drawSurf, i);
}

// The values Render_liquid sets for the stage; the pictures it refracts and the view's
// unprojection are the binder's.
void UpdateLiquid(uint32_t* materials, Material& material, drawSurf_t* drawSurf, uint32_t i) {
  GLShader_liquidMaterial* program = gl_liquidMaterialShader;
  if (program == nullptr) return;
  shaderStage_t* stage = BeginUpdate(*drawSurf, i);
  if (stage == nullptr) return;
  const StageInputs inputs = Tess_StageInputs();
  const ExpressionOperands& operands = inputs.operands;
  program->u_RefractionIndex::SetValue(
      EvaluateExpression(stage->refractionIndexExpression, 1.0f, operands));
  program->u_FresnelPower::SetValue(
      EvaluateExpression(stage->fresnelPowerExpression, 2.0f, operands));
  program->u_FresnelScale::SetValue(
      EvaluateExpression(stage->fresnelScaleExpression, 1.0f, operands));
  program->u_FresnelBias::SetValue(
      EvaluateExpression(stage->fresnelBiasExpression, 0.05f, operands));
  program->u_FogDensity::SetValue(
      EvaluateExpression(stage->fogDensityExpression, 0.001f, operands));
  const float* color = tess.svars.color;
  program->u_FogColor::SetValue(color[0], color[1], color[2]);
  SetSpecularExponent(*program, *stage, operands);
  SetReliefMapping(*program, *stage, 15, operands);
  program->u_NormalMap::SetValueBindless(GL_BindToTMU(3, NormalMapOf(*stage)));
  SetNormalScale(*program, *stage, inputs);
  program->u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_NORMALMAP]);
  EndUpdate(*program, materials, material, *drawSurf, i);
}

// Screen stages have no values of their own: their picture is a global uniform.
[[maybe_unused]] const bool registered = [] {
  materialOperations[int(MaterialKind::Generic3D)].updater = UpdateGeneric3D;
  materialOperations[int(MaterialKind::LightMapping)].updater = UpdateLightMapping;
  materialOperations[int(MaterialKind::Fog)].updater = UpdateFog;
  materialOperations[int(MaterialKind::Skybox)].updater = UpdateSkybox;
  materialOperations[int(MaterialKind::HeatHaze)].updater = UpdateHeatHaze;
  materialOperations[int(MaterialKind::Reflection)].updater = UpdateReflection;
  materialOperations[int(MaterialKind::Liquid)].updater = UpdateLiquid;
  return true;
}();

}  // namespace
