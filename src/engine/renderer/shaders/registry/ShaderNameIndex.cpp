/*
 * Chains shaders through their own hashNext field, so adding one allocates nothing. A bucket can
 * hold different names that share a hash, so a caller must compare names along the chain.
 */
#include "engine/renderer/shaders/registry/ShaderNameIndex.h"

#include <array>

#include "engine/renderer/shaders/records/ShaderNameHash.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"

namespace {
std::array<shader_t*, kShaderHashSize> shaderNameHash;
}  // namespace

void R_ClearShaderNameIndex() { shaderNameHash = {}; }

shader_t* R_ShaderNameBucket(const char* name) {
  return shaderNameHash[ShaderNameHash(name, kShaderHashSize)];
}

// Add a shader only once: adding the head of a chain again would link it to itself, and a walk
// would not end.
void R_AddShaderName(shader_t* shader) {
  shader_t*& head = shaderNameHash[ShaderNameHash(shader->name, kShaderHashSize)];
  shader->hashNext = head;
  head = shader;
}
