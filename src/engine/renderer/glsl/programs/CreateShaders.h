// Creating the catalogue's programs that the GL and the settings call for, each with its texts
// loaded and waiting in the build queue.
#pragma once

#include <memory>

#include "engine/renderer/glsl/DeformSteps.h"
#include "engine/renderer/glsl/GLShaderManager.h"

// Decides the feature switches, builds the header pieces and creates the programs in their
// order; with "r_lazyShaders" 0 builds every permutation at once. A program whose texts fail to
// load throws ShaderException after the programs before it: it is freed, and its pointer null.
void GLSL_CreateShaders();

// Constructs the program, points its global at it and hands it to the manager, which loads its
// texts and queues it.
template <typename Program>
void GLSL_CreateProgram(Program*& global) {
  if (gl_shaderManager.GetDeformShaders().empty()) GLSL_BuildDeformSteps(nullptr, 0);
  auto program = std::make_unique<Program>();
  global = program.get();
  try {
    gl_shaderManager.AddShader(std::move(program));
  } catch (...) {
    // The manager freed it: nothing may reach it through the pointer.
    global = nullptr;
    throw;
  }
}
