/*
 * Points a program's samplers at texture units; glUniform1i writes to the current program.
 */
#include "engine/renderer/glsl/SamplerUnits.h"

void GLSL_SetSamplerUnits(const ShaderProgram& program, std::span<const SamplerUnit> units) {
  for (const SamplerUnit& sampler : units) {
    glUniform1i(glGetUniformLocation(program.program, sampler.name), sampler.unit);
  }
}
