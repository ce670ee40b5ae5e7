/*
 * Creates the GPU programs that the GL features and the user's settings call for, and builds them
 * at once unless r_lazyShaders defers that. The feature switches and header pieces are settled
 * first, since the choice of programs reads the switches. Most effects then follow one pattern: a
 * switch or cvar admits the plain program, and its material variant is added only when the
 * material system is in use as well.
 */
#include "engine/renderer/glsl/programs/CreateShaders.h"

#include "engine/core/Log.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/ShaderFeatures.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/glsl/programs/ShaderManager.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"

namespace {


// A cvar that is not registered yet, and so still null, counts as off.
bool On(const cvar_t* cvar) { return cvar != nullptr && cvar->integer != 0; }

// The legacy renderer takes one forward program per kind of light and is then finished. The tiled
// renderer takes its tile programs instead, plus the projected-light program when shadow mapping
// is on.
void CreateLightingPrograms() {
  if (!glConfigExt.realtimeLighting) return;
  int renderer = r_realtimeLightingRenderer.Get();
  if (renderer == kLegacyLightRenderer) {
    GLSL_CreateProgram(gl_forwardLighting_projXYZShader);
    GLSL_CreateProgram(gl_forwardLighting_omniXYZShader);
    GLSL_CreateProgram(gl_forwardLighting_directionalSunShader);
    return;
  }
  if (renderer == kTiledLightRenderer) {
    GLSL_CreateProgram(gl_depthtile1Shader);
    GLSL_CreateProgram(gl_depthtile2Shader);
    GLSL_CreateProgram(gl_lighttileShader);
  }
  // Shadow-mapped lights are still drawn one by one.
  if (glConfigExt.shadowMapping) GLSL_CreateProgram(gl_forwardLighting_projXYZShader);
}

}  // namespace

void GLSL_CreateShaders() {
  R_SyncRenderThread();
  // GL errors stay pending until they are read, so checking here keeps earlier ones from being
  // blamed on the program creation below.
  GL_CheckErrors(__FILE__, __LINE__);
  gl_shaderManager.ResetCache();
  // Must run before any glConfigExt switch is read below, usingMaterialSystem included, because it
  // can still turn features off.
  GLSL_CheckFeatures();
  GLSL_BuildHeaders();

  const bool material = glConfigExt.usingMaterialSystem;
  GLSL_CreateProgram(gl_generic2DShader);
  GLSL_CreateProgram(gl_genericShader);
  GLSL_CreateProgram(gl_lightMappingShader);
  if (material) {
    GLSL_CreateProgram(gl_genericMaterialShader);
    GLSL_CreateProgram(gl_lightMappingMaterialShader);
    GLSL_CreateProgram(gl_clearSurfacesShader);
    GLSL_CreateProgram(gl_processSurfacesShader);
    GLSL_CreateProgram(gl_depthReductionShader);
  }
  if (GLSL_WorldLoaded()) GLSL_InitWorldShaders();
  CreateLightingPrograms();
  if (glConfigExt.reflectionMapping) {
    GLSL_CreateProgram(gl_reflectionShader);
    if (material) GLSL_CreateProgram(gl_reflectionMaterialShader);
  }
  if (r_drawSky.Get()) {
    GLSL_CreateProgram(gl_skyboxShader);
    if (material) GLSL_CreateProgram(gl_skyboxMaterialShader);
  }
  GLSL_CreateProgram(gl_fogTarsk3Shader);
  if (material) GLSL_CreateProgram(gl_fogTarsk3MaterialShader);
  GLSL_CreateProgram(gl_fogGlobalShader);
  if (On(r_heatHaze)) {
    GLSL_CreateProgram(gl_heatHazeShader);
    if (material) GLSL_CreateProgram(gl_heatHazeMaterialShader);
  }
  // Views without a world are laid over the window with it, not only bloom.
  GLSL_CreateProgram(gl_screenShader);
  if (glConfigExt.bloom) {
    if (material) GLSL_CreateProgram(gl_screenMaterialShader);
    GLSL_CreateProgram(gl_contrastShader);
  }
  // The liquids sample the portal view.
  if (!On(r_noportals) || On(r_liquidMapping)) GLSL_CreateProgram(gl_portalShader);
  GLSL_CreateProgram(gl_cameraEffectsShader);
  // Bloom and shadow mapping share the blur program, so either one is enough to create it; the
  // shadow fill and debug programs need shadow mapping itself.
  if (glConfigExt.bloom || glConfigExt.shadowMapping) {
    GLSL_CreateProgram(gl_blurShader);
    if (glConfigExt.shadowMapping) {
      GLSL_CreateProgram(gl_shadowFillShader);
      GLSL_CreateProgram(gl_debugShadowMapShader);
    }
  }
  if (On(r_liquidMapping)) {
    GLSL_CreateProgram(gl_liquidShader);
    if (material) GLSL_CreateProgram(gl_liquidMaterialShader);
  }
  if (glConfigExt.motionBlur) GLSL_CreateProgram(gl_motionblurShader);
  if (On(r_ssao)) {
    // Missing texture gather costs only the effect: a warning is logged and the remaining programs
    // are still created.
    if (glConfigExt.textureGatherAvailable) {
      GLSL_CreateProgram(gl_ssaoShader);
    } else {
      Log::Warn("SSAO not used because GL_ARB_texture_gather is not available.");
    }
  }
  if (On(r_FXAA)) GLSL_CreateProgram(gl_fxaaShader);

  // Stays last so that it covers every program queued above. With any other value the programs
  // remain queued, and their permutations are built later.
  if (r_lazyShaders.Get() == 0) gl_shaderManager.BuildAll();
}
