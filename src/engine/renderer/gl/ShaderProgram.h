// One linked permutation of a GLSL program, as the state cache binds it.
#pragma once

#include "engine/renderer/gl/GLLoader.h"

// The GLSL layer fills in the rest of the record.
struct ShaderProgram {
  GLuint program = 0;
};
