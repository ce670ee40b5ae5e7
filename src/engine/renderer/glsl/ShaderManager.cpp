/*
 * Chooses where shader texts are read from, then settles the feature switches before building the
 * header pieces that depend on them; a restart tears the set down first.
 */
#include "engine/renderer/glsl/ShaderManager.h"

#include "engine/renderer/glsl/GLSLHeaders.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/ShaderFeatures.h"
#include "engine/renderer/glsl/ShaderSources.h"

void GLSL_InitShaders() {
  shaderKind = shaderpath.Get().empty() ? ShaderKind::BUILT_IN : ShaderKind::EXTERNAL;
  GLSL_CheckFeatures();
  GLSL_BuildHeaders();
}

void GLSL_DestroyShaders() { gl_shaderManager.DestroyShaders(); }

void GLSL_BuildAllShaders() { gl_shaderManager.BuildAll(); }

void GLSL_Restart_f() {
  GLSL_DestroyShaders();
  GLSL_InitShaders();
}
