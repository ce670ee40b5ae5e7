#include "engine/renderer/glsl/ShaderManager.h"

#include "engine/renderer/glsl/ShaderFeatures.h"

void GLSL_InitShaders() { GLSL_CheckFeatures(); }

void GLSL_DestroyShaders() {}

void GLSL_Restart_f() {
  GLSL_DestroyShaders();
  GLSL_InitShaders();
}
