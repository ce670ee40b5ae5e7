/*
 * Gathers per-batch state from tess, backEnd and rendererGlobals and hands it to the stage
 * arithmetic, which takes it as plain arguments. Tess_StageInputs takes the snapshot that both the
 * colour and the texture matrix steps work from, and their results land in tess.svars for the
 * stage about to be drawn. Light mode selection and texture binding follow the same pattern: read
 * the globals here, let a helper decide, then store or bind the result.
 */
#include "engine/renderer/backend/tess/StageSetup.h"

#include <cstring>

#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/VideoFrames.h"
#include "engine/renderer/backend/tess/stagemath/LightModes.h"
#include "engine/renderer/backend/tess/stagemath/StageColor.h"
#include "engine/renderer/backend/tess/stagemath/TexMatrices.h"
#include "engine/renderer/backend/tess/stagemath/WaveForms.h"
#include "engine/renderer/cinematics/Videos.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"

namespace {
// A shader surface flag: the surface has no lightmap.
constexpr uint32_t kSurfaceNoLightmap = 0x400;
}  // namespace

// Built afresh on each call, so a change of current entity or light shows up in the next stage
// without any invalidation.
StageInputs Tess_StageInputs() {
  StageInputs inputs;
  inputs.operands.shaderName = tess.surfaceShader != nullptr ? tess.surfaceShader->name : "";
  inputs.operands.time = backEnd.refdef.timeSeconds;
  // Light and entity are optional; hasLight and hasEntity are set only beside real values, and
  // otherwise the fields keep what StageInputs gives them by default.
  if (const trRefLight_t* light = backEnd.currentLight) {
    inputs.operands.hasLight = true;
    VectorCopy(light->color, inputs.operands.lightColor);
  }
  if (const frameEntity_t* entity = backEnd.currentEntity) {
    inputs.operands.hasEntity = true;
    // Copies the four colour bytes as they are, without scaling them to 0..1.
    std::memcpy(inputs.operands.entityColor, entity->e.shaderColor, 4);
    inputs.operands.entityShaderTime = entity->e.shaderTimeBase;
    inputs.entityTexOffset[0] = entity->e.shaderTexOffset[0];
    inputs.entityTexOffset[1] = entity->e.shaderTexOffset[1];
  }
  inputs.mapLightFactor = rendererGlobals.mapLightFactor;
  inputs.normalScaleZ = r_normalScale->value;
  return inputs;
}

void Tess_ComputeColor(const shaderStage_t* stage) {
  GL_LogComment("--- Tess_ComputeColor ---\n");
  R_ComputeStageColor(*stage, Tess_StageInputs(), tess.svars.color);
}

void Tess_ComputeTexMatrices(const shaderStage_t* stage) {
  GL_LogComment("--- Tess_ComputeTexMatrices ---\n");
  const StageInputs inputs = Tess_StageInputs();
  // Fills the matrix of every bundle slot, so none keeps a value from the previous stage.
  for (int b = 0; b < kMaxTextureBundles; ++b) {
    R_ComputeBundleTexMatrix(stage->bundles[b], inputs, tess.svars.texMatrices[b]);
  }
}

void R_SelectLightAndDeluxeMode(stageKind_t stageType, int& lightMode, int& deluxeMode) {
  R_SelectLightAndDeluxeModeFor(tess.surfaceShader, stageType, tess.bspSurface, tess.lightmapNum,
                                lightMode, deluxeMode);
}

void R_SelectLightAndDeluxeModeFor(const shader_t* shader, stageKind_t stageType, bool bspSurface,
                                   int lightmapNum, int& lightMode, int& deluxeMode) {
  bool withoutLightmap = false;
  if (shader != nullptr && (shader->surfaceFlags & kSurfaceNoLightmap) != 0) {
    // The no-lightmap flag counts only when the shader has no stages or its first stage does not
    // take its colour from the vertices. A flagged shader whose first stage uses
    // colorSource_t::VERTEX is therefore treated like an unflagged one.
    withoutLightmap =
        shader->StageCount() == 0 || shader->stages[0].rgbGen != colorSource_t::VERTEX;
  }
  const RendererGlobals& g = rendererGlobals;
  // The lightmap count goes along with lightmapNum, and both the world and the model modes are
  // passed, leaving the choice to R_LightAndDeluxeModeFor.
  LightModeSelection selection{stageType,
                               withoutLightmap,
                               bspSurface,
                               lightmapNum,
                               int(g.lightmaps.size()),
                               {g.worldLightMode, g.worldDeluxeMode},
                               {g.modelLightMode, g.modelDeluxeMode}};
  LightAndDeluxeMode modes = R_LightAndDeluxeModeFor(selection);
  lightMode = modes.light;
  deluxeMode = modes.deluxe;
}

uint64_t GL_BindTextureBundle(int unit, const textureBundle_t* bundle) {
  if (bundle->showsVideo) {
    // The sign is tested first, so a negative handle is never converted to unsigned. Without a
    // video, or when its update fails, the default image is bound instead.
    if (bundle->videoHandle < 0 || !R_UpdateVideo(unsigned(bundle->videoHandle))) {
      return GL_BindToTMU(unit, rendererGlobals.defaultImage);
    }
    return GL_BindVideoFrame(unit, unsigned(bundle->videoHandle));
  }
  int frame =
      R_AnimationFrame(backEnd.refdef.timeSeconds, bundle->animationSpeed, bundle->imageCount);
  image_t* image = bundle->images[frame];
  // An empty animation slot shows the default image for its share of the cycle.
  if (image == nullptr) image = rendererGlobals.defaultImage;
  return GL_BindToTMU(unit, image);
}
