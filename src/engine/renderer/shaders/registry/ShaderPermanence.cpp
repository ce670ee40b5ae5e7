/*
 * Turns the finished working records into a permanent shader in the hunk. The shader record is
 * copied and entered at the end of the handle and sort arrays, then its stages and their texture
 * modifiers are copied so that they no longer point into the working records. Last, it moves down
 * to its sorted place and joins the name index.
 */
#include <cstring>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/registry/ShaderNameIndex.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/WorkingShader.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

template <typename T>
T* HunkCopy(const T* source, int count) {
  auto* copy = static_cast<T*>(Hunk_Alloc(int(sizeof(T)) * count));
  std::memcpy(static_cast<void*>(copy), source, sizeof(T) * std::size_t(count));
  return copy;
}

void CopyStages(shader_t& shader) {
  int count = int(workingShader.numStages);
  if (count == 0) {
    shader.stages = shader.stagesEnd = nullptr;
    return;
  }
  shader.stages = HunkCopy(workingShader.stages, count);
  shader.stagesEnd = shader.stages + count;
  for (shaderStage_t* stage = shader.stages; stage != shader.stagesEnd; ++stage) {
    for (textureBundle_t& bundle : stage->bundles) {
      // A bundle without modifiers gets a null pointer, so the permanent copy keeps none into
      // working storage.
      if (bundle.texModCount <= 0 || bundle.modifiers == nullptr) {
        bundle.texModCount = 0;
        bundle.modifiers = nullptr;
        continue;
      }
      if (bundle.texModCount > kMaxTexMods) bundle.texModCount = kMaxTexMods;
      bundle.modifiers = HunkCopy(bundle.modifiers, bundle.texModCount);
    }
  }
}

// Equal sorts keep creation order.
void InsertSorted(shader_t* shader) {
  int position = shader->sortedPosition;
  auto& sorted = shaderArrays.sorted;
  // With sorts 3, 5, 5 and a new 4, the fives move up to positions 2 and 3 and the new shader
  // lands at 1.
  while (position > 0 && sorted[std::size_t(position - 1)]->sort > shader->sort) {
    sorted[std::size_t(position)] = sorted[std::size_t(position - 1)];
    sorted[std::size_t(position)]->sortedPosition = position;
    --position;
  }
  shader->sortedPosition = position;
  sorted[std::size_t(position)] = shader;
}

}  // namespace

shader_t* MakeShaderPermanent() {
  if (shaderArrays.count == kMaxShaders) {
    Log::Warn("MakeShaderPermanent - MAX_SHADERS hit");
    return rendererGlobals.defaultShader;
  }
  shader_t* shader = HunkCopy(&workingShader.shader, 1);
  // InsertSorted starts from this position, so it must be the last slot, taken before the count
  // goes up.
  shader->index = shader->sortedPosition = shaderArrays.count;
  shaderArrays.byHandle[std::size_t(shaderArrays.count)] = shader;
  shaderArrays.sorted[std::size_t(shaderArrays.count)] = shader;
  ++shaderArrays.count;
  CopyStages(*shader);
  InsertSorted(shader);
  R_AddShaderName(shader);
  return shader;
}
