/*
 * Empties the shader registry and fills it again in an order that matters. The default shader
 * comes first, the two fog shaders are made on the records it leaves, then the script files are
 * loaded and the default lights are looked up by name. Each built-in shader goes through
 * FinishShader like any other.
 */
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/registry/ShaderCompletion.h"
#include "engine/renderer/shaders/registry/ShaderNameIndex.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"
#include "engine/renderer/shaders/scripts/ScriptIndex.h"
#include "engine/renderer/shaders/scripts/ShaderFiles.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// A fog pass shader on the working records the default shader left.
shader_t* MakeFogShader(const char* name, uint32_t glState) {
  shader_t& shader = workingShader.shader;
  T_strncpyz(shader.name, name, int(sizeof(shader.name)));
  shaderStage_t& stage = workingShader.stages[0];
  stage.active = true;
  stage.type = stageKind_t::FOGMAP;
  stage.glState = glState;
  // Removes the default image left by the shader before. A FOGMAP stage is valid without an image,
  // so the checks in FinishShader keep it.
  for (textureBundle_t& bundle : stage.bundles) bundle.images[0] = nullptr;
  shader.sort = float(sortClass_t::FOG);
  shader.type = shaderKind_t::SHADER_3D_DYNAMIC;
  return FinishShader();
}

void CreateInternalShaders() {
  Log::Debug("----- CreateInternalShaders -----");
  ClearGlobalShader();
  shader_t& shader = workingShader.shader;
  T_strncpyz(shader.name, "<default>", int(sizeof(shader.name)));
  shaderStage_t& stage = workingShader.stages[0];
  stage.active = true;
  stage.type = stageKind_t::DIFFUSEMAP;
  stage.bundles[TB_COLORMAP].images[0] = rendererGlobals.defaultImage;
  stage.glState = GLS_DEPTHMASK_TRUE;
  shader.type = shaderKind_t::SHADER_3D_DYNAMIC;
  // Also stays set for the two fog shaders, which reuse these records. FinishShader therefore does
  // not try to give them a fog shader before one exists.
  shader.noFog = true;
  shader.fogPassShader = nullptr;
  rendererGlobals.defaultShader = FinishShader();

  constexpr uint32_t kFogBlend = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
  // The equal variant draws only where the surface's own depth is in the buffer, which suits fog
  // mode 1; the other leaves out that flag.
  rendererGlobals.fogEqualShader = MakeFogShader("<fogEqual>", kFogBlend | GLS_DEPTHFUNC_EQUAL);
  rendererGlobals.fogLEShader = MakeFogShader("<fogLE>", kFogBlend);
}

void CreateExternalShaders() {
  Log::Debug("----- CreateExternalShaders -----");
  rendererGlobals.defaultPointLightShader =
      R_FindShader("lights/defaultPointLight", shaderKind_t::SHADER_LIGHT, 1);
  rendererGlobals.defaultProjectedLightShader =
      R_FindShader("lights/defaultProjectedLight", shaderKind_t::SHADER_LIGHT, 1);
  rendererGlobals.defaultDynamicLightShader =
      R_FindShader("lights/defaultDynamicLight", shaderKind_t::SHADER_LIGHT, 1);
}

}  // namespace

void R_InitShaders() {
  R_ClearShaderNameIndex();
  R_ClearShaderScripts();
  shaderArrays = {};
  // Must be null before the internal shaders are made: MakeDepthCompanion would otherwise take the
  // companion of a default shader from the registry just emptied.
  rendererGlobals.defaultShader = nullptr;
  CreateInternalShaders();
  // Runs before the default lights are looked up, so that definitions in the script files can
  // serve them.
  ScanAndLoadShaderFiles();
  CreateExternalShaders();
}
