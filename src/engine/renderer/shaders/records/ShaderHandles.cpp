/*
 * Defines the shared shader table and the out-of-line path that R_GetShaderByHandle takes for a
 * bad handle.
 */
#include "engine/renderer/shaders/records/ShaderHandles.h"

#include "engine/core/Log.h"
#include "engine/renderer/state/RendererGlobals.h"

ShaderArrays shaderArrays;

shader_t* R_BadShaderHandle(qhandle_t handle) {
  Log::Warn("R_GetShaderByHandle: out of range hShader '%d'", handle);
  return rendererGlobals.defaultShader;
}
