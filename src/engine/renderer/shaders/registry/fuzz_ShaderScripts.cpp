// Indexes arbitrary script files (the input split at NUL bytes, at most 8 files) and finds every
// indexed name as each kind of shader, with one stand-in image and no GL. Every definition the
// index holds must be found again by its name.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/core/tests/FuzzSupport.h"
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
    shader_t* shader = R_FindShader(name.c_str(), shaderKind_t(kind % kShaderKinds), kind);
    ++kind;
    if (shader == nullptr || shader->StageCount() < 0 || shader->StageCount() > kMaxShaderStages) {
      std::abort();
    }
  }
  return 0;
}
