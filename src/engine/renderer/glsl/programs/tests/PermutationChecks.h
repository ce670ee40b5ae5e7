// What every linked permutation of a catalogue program must show the GL: only uniforms of its
// class, of their class's type and at most their length (linkers drop and shorten), its samplers
// on their units, its uniform block at the binding its index names, and the work-group size of a
// compute program.
#pragma once

#include <span>

#include "engine/renderer/gl/ShaderProgram.h"
#include "engine/renderer/glsl/GLShader.h"
#include "engine/renderer/glsl/SamplerUnits.h"

namespace ProgramsTest {

void CheckPermutation(const GLShader& shader, const ShaderProgram& permutation,
                      std::span<const SamplerUnit> samplerUnits);

}  // namespace ProgramsTest
