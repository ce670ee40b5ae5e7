// Building and tearing down the shader set.
//
// FIXME: the shader programs are not built yet; initialisation only decides the feature switches.
#pragma once

// Builds a complete shader set: at renderer start-up and by "glsl_restart".
void GLSL_InitShaders();
// Tears the shader set down.
void GLSL_DestroyShaders();
// "glsl_restart".
void GLSL_Restart_f();
