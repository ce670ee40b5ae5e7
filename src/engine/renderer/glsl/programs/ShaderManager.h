// Building and tearing down the shader set: where the GLSL texts come from (built in, or the
// directory "shaderpath" names, with a fall-back to the built-in texts when those fail), the
// catalogue's programs, the world-dependent ones, and when permutations are built
// ("r_lazyShaders": 0 at once, 1 when the game's registration ends, 2 on first use).
//
// Main thread only.
#pragma once

// Builds a complete shader set: at renderer start-up and by "glsl_restart". Built-in texts that
// fail end the program.
void GLSL_InitShaders();
// Tears the shader set down: every program, permutation and deform shader, and the pointers.
void GLSL_DestroyShaders();
// The world-dependent header and programs: called at the end of loading a world, and by the
// shader set's initialisation while a world is loaded. From this call a world counts as loaded.
void GLSL_InitWorldShaders();
// The world is gone with the renderer: the next shader set has no world-dependent programs.
void GLSL_ForgetWorld();
bool GLSL_WorldLoaded();
// Builds every queued program's permutations (r_lazyShaders 1 at the end of registration).
void GLSL_BuildAllShaders();
// "glsl_restart": a new shader set, which takes changed settings into use.
void GLSL_Restart_f();
