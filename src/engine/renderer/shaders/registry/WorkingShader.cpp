#include "engine/renderer/shaders/registry/WorkingShader.h"

#include <cstring>

WorkingShader workingShader;

void ClearWorkingStage(int i) {
  shaderStage_t& stage = workingShader.stages[i];
  stage = {};
  for (float& scale : stage.normalScale) scale = 1.0f;
  stage.bundles[TB_COLORMAP].modifiers = workingShader.texMods[i];
}

void ClearGlobalShader() {
  // The records hold no objects with constructors: clearing the bytes clears every field.
  std::memset(static_cast<void*>(&workingShader), 0, sizeof(workingShader));
  workingShader.shader.reliefScale = 1.0f;
  for (int i = 0; i < kMaxShaderStages; ++i) ClearWorkingStage(i);
}
