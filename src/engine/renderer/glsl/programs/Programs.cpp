/*
 * Defines the catalogue's global program pointers, null from start-up, and resets them to null
 * without deleting a program.
 */
#include "engine/renderer/glsl/programs/Programs.h"

#define GLSL_DEFINE_POINTER(program, ...) GLShader_##program* gl_##program##Shader = nullptr;
GLSL_PROGRAMS(GLSL_DEFINE_POINTER)
#undef GLSL_DEFINE_POINTER

void GLSL_ClearProgramPointers() {
#define GLSL_CLEAR_POINTER(program, ...) gl_##program##Shader = nullptr;
  GLSL_PROGRAMS(GLSL_CLEAR_POINTER)
#undef GLSL_CLEAR_POINTER
}
