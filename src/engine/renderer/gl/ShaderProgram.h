// One linked permutation of a GLSL program: its GL objects, the attributes it was built for, and
// the uniform locations and value cache its uniform setters read.
//
// A record stays at one address for the life of its program object, so the program's current
// permutation and the state cache's current program can point at it. Used only by the thread that
// holds the GL context.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/core/Zone.h"
#include "engine/renderer/gl/GLLoader.h"

struct ShaderProgram {
  // The linked program; 0 while the permutation is not built.
  GLuint program = 0;
  // Compiled stages; a deformed permutation shares those of its undeformed one and owns none.
  GLuint vertexShader = 0;
  GLuint fragmentShader = 0;
  GLuint computeShader = 0;
  // The program's required vertex attributes when this permutation was built.
  int attributes = 0;
  // By uniform index; -1 for a uniform this permutation does not use.
  std::unique_ptr<GLint[], ZoneFree> uniformLocations;
  // By uniform block index, where the GL has uniform buffers; GL_INVALID_INDEX when inactive.
  std::unique_ptr<GLuint[], ZoneFree> uniformBlockIndexes;
  // The last value sent for each uniform, at the uniform's cache offset; zero when built, as the
  // GL's own values are.
  std::unique_ptr<std::uint8_t[], ZoneFree> uniformValueCache;
};
