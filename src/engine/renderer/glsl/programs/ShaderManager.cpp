#include "engine/renderer/glsl/programs/ShaderManager.h"

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/ShaderSources.h"
#include "engine/renderer/glsl/programs/CreateShaders.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/settings/Settings.h"

namespace {

// FIXME: the BSP world loader will own whether a world is loaded; until then the world loader's
// call of GLSL_InitWorldShaders marks it.
bool worldLoaded = false;

void CreateBuiltInShaders() {
  try {
    GLSL_CreateShaders();
  } catch (const ShaderException& error) {
    Sys::Error("Built-in shaders failed: %s", error.what());
  }
}

}  // namespace

void GLSL_InitShaders() {
  R_SyncRenderThread();
  if (shaderpath.Get().empty()) {
    shaderKind = ShaderKind::BUILT_IN;
    CreateBuiltInShaders();
    return;
  }
  shaderKind = ShaderKind::EXTERNAL;
  Log::Warn("Loading external shaders.");
  try {
    GLSL_CreateShaders();
    // What fails to compile must fail now, while the built-in texts can still take over.
    if (r_lazyShaders.Get() == 1 && worldLoaded) gl_shaderManager.BuildAll();
    Log::Warn("External shaders in use.");
  } catch (const ShaderException& error) {
    Log::Warn("External shaders failed: %s", error.what());
    Log::Warn("Attempting to use built in shaders instead.");
    shaderKind = ShaderKind::BUILT_IN;
    GLSL_DestroyShaders();
    CreateBuiltInShaders();
    Log::Warn("Now using built-in shaders because external shaders failed.");
  }
}

void GLSL_DestroyShaders() {
  R_SyncRenderThread();
  gl_shaderManager.DestroyShaders();
  GLSL_ClearProgramPointers();
  GL_BindNullProgram();
}

void GLSL_InitWorldShaders() {
  R_SyncRenderThread();
  GL_CheckErrors(__FILE__, __LINE__);
  worldLoaded = true;
  GLSL_RebuildWorldHeader();
  if (!glConfigExt.usingMaterialSystem) return;
  // One cull program per world: the previous world's is deleted with its permutations.
  if (gl_cullShader != nullptr) {
    gl_shaderManager.RemoveShader(gl_cullShader);
    gl_cullShader = nullptr;
  }
  GLSL_CreateProgram(gl_cullShader);
}

void GLSL_ForgetWorld() { worldLoaded = false; }

bool GLSL_WorldLoaded() { return worldLoaded; }

void GLSL_BuildAllShaders() { gl_shaderManager.BuildAll(); }

void GLSL_Restart_f() {
  // FIXME: the material code's deform re-indexing follows the new set once registered materials
  // exist.
  R_SyncRenderThread();
  GLSL_DestroyShaders();
  GLSL_InitShaders();
}
