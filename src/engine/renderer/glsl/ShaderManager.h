// Building and tearing down the shader set.
//
// FIXME: the program catalogue does not exist yet: initialisation decides the feature switches,
// where the texts come from and the header pieces, and the fall-back from external to built-in
// texts arrives with the programs.
#pragma once

// Builds a complete shader set: at renderer start-up and by "glsl_restart".
void GLSL_InitShaders();
// Tears the shader set down: every program, permutation and deform shader.
void GLSL_DestroyShaders();
// Builds every queued program's permutations (r_lazyShaders 1 at the end of registration).
void GLSL_BuildAllShaders();
// "glsl_restart".
void GLSL_Restart_f();
