// The material system's writers of a surface stage's uniform values into the materials buffer
// (the surface updaters): the values the classic stage renderer sets for that stage, stored by
// the material program's uniforms and written as its record.
#include "engine/renderer/backend/tess/StageSetup.h"
#include "engine/renderer/backend/tess/renderers/RendererSteps.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/MaterialRecords.h"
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

template <typename Program>
void EndUpdate(Program& program, uint32_t* materials, const Material& material,
               const drawSurf_t& drawSurf, uint32_t i) {
  materialSystemHooks.generatingDrawCommand = false;
  const uint32_t slot = drawSurf.materialData->materialsSSBOOffset[i];
  program.WriteUniformValues(materials + std::size_t(slot) * material.stride);
}

image_t* LightmapOrWhite(int lightmapNum) {
  const auto& lightmaps = rendererGlobals.lightmaps;
  if (lightmapNum < 0 || std::size_t(lightmapNum) >= lightmaps.size() ||
      lightmaps[std::size_t(lightmapNum)] == nullptr) {
    return rendererGlobals.whiteImage;
  }
  return lightmaps[std::size_t(lightmapNum)];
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
    program->u_ColorMap::SetValueBindless(GL_BindToTMU(0, LightmapOrWhite(tess.lightmapNum)));
  } else {
    program->u_ColorMap::SetValueBindless(GL_BindTextureBundle(0, &stage->bundles[TB_COLORMAP]));
  }
  program->u_TextureMatrix::SetValue(false, tess.svars.texMatrices[TB_COLORMAP]);
  if (stage->depthFade) program->u_DepthScale::SetValue(stage->depthFadeDistance);
  EndUpdate(*program, materials, material, *drawSurf, i);
}

// FIXME: the other kinds' updaters and every kind's binder come with the materials' drawing.
[[maybe_unused]] const bool registered = [] {
  materialOperations[int(MaterialKind::Generic3D)].updater = UpdateGeneric3D;
  return true;
}();

}  // namespace
