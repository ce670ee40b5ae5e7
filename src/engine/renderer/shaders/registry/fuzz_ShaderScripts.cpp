// Indexes arbitrary script files (the input split at NUL bytes, at most 8 files) and finds every
// indexed name as each kind of shader, through every keyword and completion, with one stand-in
// image and no GL. Every definition the index holds must be found again by its name, a drop (a
// fifth texture modifier) must leave the registry working, and every finished shader must keep
// the invariants of the records.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/Tokenizer.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryWithoutGL.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool silenced = [] {
    FuzzSupport::SilenceLog();
    return true;
  }();
  (void)silenced;
  std::vector<ShaderScriptFile> files;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (files.size() < 8) {
    std::size_t end = input.find('\0');
    files.push_back(
        {"scripts/" + std::to_string(files.size()) + ".shader", std::string(input.substr(0, end))});
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  TestSupport::SetStandInImages(size % 2 == 0);
  TestSupport::StartRegistryWithoutGL(files);
  int kind = 0;
  for (const char* position : R_ShaderDefinitionPositions()) {
    const char* cursor = position;
    std::string name = COM_ParseExt(&cursor, true);
    if (R_FindShaderDefinition(name.c_str()) == nullptr) std::abort();
    shader_t* shader = nullptr;
    try {
      shader = R_FindShader(name.c_str(), shaderKind_t(kind % kShaderKinds), kind);
    } catch (const Sys::DropErr&) {
      // Drops in quick succession are fatal in the engine; each input starts afresh.
      Sys::ForgetDrops();
      ++kind;
      continue;
    }
    ++kind;
    if (shader == nullptr || shader->StageCount() < 0 || shader->StageCount() > kMaxShaderStages) {
      std::abort();
    }
    for (const shaderStage_t* stage = shader->stages; stage != shader->stagesEnd; ++stage) {
      if (!stage->active || stage->renderer == nullptr) std::abort();
      for (const textureBundle_t& bundle : stage->bundles) {
        if (bundle.texModCount < 0 || bundle.texModCount > kMaxTexMods) std::abort();
      }
    }
  }
  for (int i = 0; i < shaderArrays.count; ++i) {
    const shader_t* shader = shaderArrays.sorted[std::size_t(i)];
    if (shader->sortedPosition != i) std::abort();
    if (i > 0 && shaderArrays.sorted[std::size_t(i - 1)]->sort > shader->sort) std::abort();
  }
  return 0;
}
