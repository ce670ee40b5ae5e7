#include "engine/renderer/glsl/programs/CreateShaders.h"

#include <memory>

#include "engine/core/Log.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/glsl/DeformSteps.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/ShaderFeatures.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"

namespace {

constexpr int kLegacyLightRenderer = 0;
constexpr int kTiledLightRenderer = 1;

bool On(const cvar_t* cvar) { return cvar != nullptr && cvar->integer != 0; }

// Constructs the program, points its global at it and hands it to the manager, which loads its
// texts and queues it.
template <typename Program>
void Create(Program*& global) {
  if (gl_shaderManager.GetDeformShaders().empty()) GLSL_BuildDeformSteps(nullptr, 0);
  auto program = std::make_unique<Program>();
  global = program.get();
  try {
    gl_shaderManager.AddShader(std::move(program));
  } catch (...) {
    // The manager freed it: nothing may reach it through the pointer.
    global = nullptr;
    throw;
  }
}

void CreateLightingPrograms() {
  if (!glConfigExt.realtimeLighting) return;
  int renderer = r_realtimeLightingRenderer.Get();
  if (renderer == kLegacyLightRenderer) {
    Create(gl_forwardLighting_projXYZShader);
    Create(gl_forwardLighting_omniXYZShader);
    Create(gl_forwardLighting_directionalSunShader);
    return;
  }
  if (renderer == kTiledLightRenderer) {
    Create(gl_depthtile1Shader);
    Create(gl_depthtile2Shader);
    Create(gl_lighttileShader);
  }
  // Shadow-mapped lights are still drawn one by one.
  if (glConfigExt.shadowMapping) Create(gl_forwardLighting_projXYZShader);
}

}  // namespace

void GLSL_CreateShaders() {
  R_SyncRenderThread();
  GL_CheckErrors(__FILE__, __LINE__);
  gl_shaderManager.ResetCache();
  GLSL_CheckFeatures();
  GLSL_BuildHeaders();

  const bool material = glConfigExt.usingMaterialSystem;
  Create(gl_generic2DShader);
  Create(gl_genericShader);
  Create(gl_lightMappingShader);
  if (material) {
    Create(gl_genericMaterialShader);
    Create(gl_lightMappingMaterialShader);
    Create(gl_clearSurfacesShader);
    Create(gl_processSurfacesShader);
    Create(gl_depthReductionShader);
  }
  if (GLSL_WorldLoaded()) GLSL_InitWorldShaders();
  CreateLightingPrograms();
  if (glConfigExt.reflectionMapping) {
    Create(gl_reflectionShader);
    if (material) Create(gl_reflectionMaterialShader);
  }
  if (r_drawSky.Get()) {
    Create(gl_skyboxShader);
    if (material) Create(gl_skyboxMaterialShader);
  }
  Create(gl_fogTarsk3Shader);
  if (material) Create(gl_fogTarsk3MaterialShader);
  Create(gl_fogGlobalShader);
  if (On(r_heatHaze)) {
    Create(gl_heatHazeShader);
    if (material) Create(gl_heatHazeMaterialShader);
  }
  if (glConfigExt.bloom) {
    Create(gl_screenShader);
    if (material) Create(gl_screenMaterialShader);
    Create(gl_contrastShader);
  }
  // The liquids sample the portal view.
  if (!On(r_noportals) || On(r_liquidMapping)) Create(gl_portalShader);
  Create(gl_cameraEffectsShader);
  if (glConfigExt.bloom || glConfigExt.shadowMapping) {
    Create(gl_blurShader);
    if (glConfigExt.shadowMapping) {
      Create(gl_shadowFillShader);
      Create(gl_debugShadowMapShader);
    }
  }
  if (On(r_liquidMapping)) {
    Create(gl_liquidShader);
    if (material) Create(gl_liquidMaterialShader);
  }
  if (glConfigExt.motionBlur) Create(gl_motionblurShader);
  if (On(r_ssao)) {
    if (glConfigExt.textureGatherAvailable) {
      Create(gl_ssaoShader);
    } else {
      Log::Warn("SSAO not used because GL_ARB_texture_gather is not available.");
    }
  }
  if (On(r_FXAA)) Create(gl_fxaaShader);

  if (r_lazyShaders.Get() == 0) gl_shaderManager.BuildAll();
}
