/*
 * Decides which renderer features are on by weighing the cvars against what the driver reports,
 * and leaves the result in glConfigExt. The capability fields there must be filled in before
 * GLSL_CheckFeatures runs. A feature is typically set from its cvar first and then cleared, with a
 * log line, when an extension or limit falls short. The order counts: the shared limit checks come
 * after the flags they may clear have been set.
 */
#include "engine/renderer/glsl/ShaderFeatures.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/LightBuffer.h"

namespace {

// Old-profile limits below which a feature does not fit into a fragment program.
constexpr int kMinAluInstructions = 128;
constexpr int kMinTexIndirections = 16;
constexpr int kLightsPerLayer = 16;

// The instruction and indirection limits come from the old assembly program extension, so they are
// applied outside the core profile only.
bool OldProfile() { return !glConfigExt.glCoreProfile; }

// Goes through all checks instead of stopping at the first failure, so the log names each reason.
// The block size is compared only when uniform buffers exist, which avoids a second, misleading
// message.
bool TiledLightRendererWorks() {
  bool works = true;
  if (!glConfigExt.uniformBufferObjectAvailable) {
    Log::Warn(
        "Tiled dynamic light renderer disabled because GL_ARB_uniform_buffer_object is not "
        "available.");
    works = false;
  }
  // GL promises blocks of 16 KiB only; the programs' light list would not link below its size.
  if (glConfigExt.uniformBufferObjectAvailable &&
      glConfigExt.maxUniformBlockSize < kLightBufferBytes) {
    Log::Notice(
        "Tiled dynamic light renderer disabled because GL_MAX_UNIFORM_BLOCK_SIZE is too small: "
        "%d (%d needed)",
        glConfigExt.maxUniformBlockSize, kLightBufferBytes);
    works = false;
  }
  if (!glConfigExt.textureIntegerAvailable) {
    Log::Warn(
        "Tiled dynamic light renderer disabled because GL_EXT_texture_integer is not available.");
    works = false;
  }
  if (glConfigExt.max3DTextureSize == 0) {
    Log::Warn("Tiled dynamic light renderer disabled because of missing 3D texture support.");
    works = false;
  }
  if (OldProfile() && glConfigExt.maxAluInstructions < kMinAluInstructions) {
    Log::Warn(
        "Tiled dynamic light rendered disabled because GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB is too "
        "small: %d",
        glConfigExt.maxAluInstructions);
    works = false;
  }
  return works;
}

void CheckRealtimeLighting() {
  glConfigExt.realtimeLighting = r_realtimeLighting.Get();
  if (!glConfigExt.realtimeLighting) return;
  // The tiled renderer's needs do not concern another renderer, so the test is skipped for it.
  if (r_realtimeLightingRenderer.Get() == kTiledLightRenderer && !TiledLightRendererWorks()) {
    glConfigExt.realtimeLighting = false;
    return;
  }
  glConfigExt.realtimeLightLayers = r_realtimeLightLayers.Get();
  // The layers are bounded by the 3D texture size. Clamping before the last notice makes it report
  // the real capacity: 4 layers give 4 * 16 = 64 lights per tile.
  if (glConfigExt.realtimeLightLayers > glConfigExt.max3DTextureSize) {
    glConfigExt.realtimeLightLayers = glConfigExt.max3DTextureSize;
    Log::Notice("r_realtimeLightLayers exceeds maximum 3D texture size, using %i instead",
                glConfigExt.realtimeLightLayers);
  }
  Log::Notice("Using %i dynamic light layers, %i dynamic lights available per tile",
              glConfigExt.realtimeLightLayers, glConfigExt.realtimeLightLayers * kLightsPerLayer);
}

// Switches a feature off with a warning when the old profile's limit is below what it needs.
void CheckLimit(bool& feature, const char* name, const char* limitName, int limit, int needed) {
  // On the old profile a limit of 96 against a need of 128 switches the feature off. A feature
  // that is already off gives no warning.
  if (feature && OldProfile() && limit < needed) {
    Log::Warn("%s disabled because %s is too small: %d", name, limitName, limit);
    feature = false;
  }
}

void CheckMappings() {
  struct Mapping {
    // A reference, so the loop below writes straight into glConfigExt even though the table is
    // const.
    bool& feature;
    const cvar_t* cvar;
    const char* name;
  };
  const Mapping mappings[] = {
      {glConfigExt.deluxeMapping, r_deluxeMapping, "Deluxe mapping"},
      {glConfigExt.normalMapping, r_normalMapping, "Normal mapping"},
      {glConfigExt.specularMapping, r_specularMapping, "Specular mapping"},
      {glConfigExt.physicalMapping, r_physicalMapping, "Physical mapping"},
      {glConfigExt.reliefMapping, r_reliefMapping, "Relief mapping"},
  };
  for (const Mapping& mapping : mappings) {
    mapping.feature = mapping.cvar->integer != 0;
    CheckLimit(mapping.feature, mapping.name, "GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB",
               glConfigExt.maxAluInstructions, kMinAluInstructions);
  }
  // Has to follow the loop, which would otherwise set these again from their cvars. With
  // r_deluxeMapping 0 and r_normalMapping 1, normal mapping ends up off; relief mapping keeps its
  // own result.
  if (!glConfigExt.deluxeMapping) {
    glConfigExt.normalMapping = false;
    glConfigExt.specularMapping = false;
    glConfigExt.physicalMapping = false;
  }
}

}  // namespace

void GLSL_CheckFeatures() {
  CheckRealtimeLighting();

  glConfigExt.colorGrading = r_colorGrading.Get();
  if (glConfigExt.colorGrading && glConfigExt.max3DTextureSize == 0) {
    Log::Warn("Color grading disabled because of missing 3D texture support.");
    glConfigExt.colorGrading = false;
  }

  glConfigExt.shadowingMode = cg_shadows.Get();
  // Modes 0 and 1 do without shadow maps.
  glConfigExt.shadowMapping = glConfigExt.shadowingMode > 1;
  if (glConfigExt.shadowMapping && !glConfigExt.textureFloatAvailable) {
    Log::Warn("Shadow mapping disabled because ARB_texture_float is not available");
    glConfigExt.shadowMapping = false;
  }

  CheckMappings();

  glConfigExt.bloom = r_bloom.Get();
  // Not tied to a cvar here; the indirection limit below is what can still clear it.
  glConfigExt.motionBlur = true;
  glConfigExt.reflectionCubeMapsBuilt = false;
  // The pairs hold pointers, so CheckLimit changes the config fields themselves although each pair
  // is copied.
  for (auto [feature, name] : {std::pair{&glConfigExt.shadowMapping, "Shadow mapping"},
                               std::pair{&glConfigExt.bloom, "Bloom"},
                               std::pair{&glConfigExt.motionBlur, "Motion blur"}}) {
    CheckLimit(*feature, name, "GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB",
               glConfigExt.maxTexIndirections, kMinTexIndirections);
  }

  // The material system turns bindless textures on whatever r_preferBindlessTextures says; that
  // cvar and bindlessTexturesAvailable matter only in the other branch.
  if (r_materialSystem.Get() && glConfigExt.materialSystemAvailable) {
    glConfigExt.usingMaterialSystem = true;
    glConfigExt.usingBindlessTextures = true;
  } else {
    glConfigExt.usingMaterialSystem = false;
    glConfigExt.usingBindlessTextures =
        r_preferBindlessTextures.Get() && glConfigExt.bindlessTexturesAvailable;
  }
}
