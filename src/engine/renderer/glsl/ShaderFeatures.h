// The feature switches of glConfigExt that decide which macros, headers and programs the shader
// system builds, from the renderer's settings and what the GL implementation can do.
#pragma once

// Writes the switches; each feature the GL implementation cannot support is switched off with a
// warning. Needs no context: it reads only glConfigExt and cvars.
void GLSL_CheckFeatures();
