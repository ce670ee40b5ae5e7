// The working records of the shader being built: one shader, its stages and each stage's texture
// modifiers, with what an implicit image keyword left for the image shader. FinishShader turns
// them into a finished shader.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/renderer/shaders/records/ShaderRecords.h"

struct WorkingShader {
  shader_t shader;
  shaderStage_t stages[kMaxShaderStages];
  // Bundle 0 of each stage points at its row.
  textureModifier_t texMods[kMaxShaderStages][kMaxTexMods];
  // The image of an implicit keyword; "-" is the shader's own name, empty none.
  char implicitMap[kMaxShaderName];
  uint32_t implicitStateBits;
  faceCull_t implicitCullType;
  // Stages of the working shader during completion.
  unsigned numStages;
};
extern WorkingShader workingShader;

// Every field 0 but the relief scale and each stage's normal scale (1), bundle 0 of every stage
// on its modifiers, no stages.
void ClearGlobalShader();

// Working stage i as ClearGlobalShader leaves it.
void ClearWorkingStage(int i);
