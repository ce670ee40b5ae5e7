#include "engine/renderer/shaders/registry/ShaderCompletion.h"

#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"

void CompactStages() {
  unsigned kept = 0;
  for (unsigned i = 0; i < workingShader.numStages && i < unsigned(kMaxShaderStages); ++i) {
    if (!workingShader.stages[i].active) continue;
    if (kept != i) {
      // The modifiers stay with their row: a stage keeps what its bundle points at.
      workingShader.stages[kept] = workingShader.stages[i];
      workingShader.stages[i] = {};
      workingShader.stages[i].bundles[TB_COLORMAP].modifiers = workingShader.texMods[i];
    }
    ++kept;
  }
  workingShader.numStages = kept;
}

shader_t* FinishShader() {
  workingShader.numStages = kMaxShaderStages;
  CompactStages();
  return MakeShaderPermanent();
}
