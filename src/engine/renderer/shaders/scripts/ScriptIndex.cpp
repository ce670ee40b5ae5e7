#include "engine/renderer/shaders/scripts/ScriptIndex.h"

#include <cstring>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/shaders/expressions/ShaderTables.h"
#include "engine/renderer/shaders/records/ShaderLimits.h"
#include "engine/renderer/shaders/records/ShaderNameHash.h"
#include "engine/renderer/shaders/scripts/ScriptText.h"

namespace {

struct ScriptIndex {
  // The kept files one after another, each ended by a NUL; an empty text ends the list.
  char* text;
  // Each bucket's positions, ended by a null slot.
  const char** buckets[kScriptIndexHashSize];
};
ScriptIndex scriptIndex;

// Reads past a definition's block the way the shader parser reads it: a first token other than
// "{" is the whole definition.
void SkipBlock(const char** cursor) {
  if (std::strcmp(COM_ParseExt(cursor, true), "{") != 0) return;
  for (int depth = 1; depth > 0;) {
    const char* token = COM_ParseExt(cursor, true);
    if (*cursor == nullptr) return;
    if (std::strcmp(token, "{") == 0) {
      ++depth;
    } else if (std::strcmp(token, "}") == 0) {
      --depth;
    }
  }
}

// Walks every definition of every file with one tokenizer, so that both passes see the same
// names: onTable(cursor after the word "table"), onShader(position before the name, name).
template <typename OnTable, typename OnShader>
void WalkDefinitions(const char* text, OnTable&& onTable, OnShader&& onShader) {
  for (const char* file = text; *file != '\0'; file += std::strlen(file) + 1) {
    const char* cursor = file;
    for (;;) {
      const char* position = cursor;
      const char* token = COM_ParseExt(&cursor, true);
      if (cursor == nullptr) break;
      if (T_stricmp(token, "table") == 0) {
        onTable(cursor);
        if (COM_ParseExt(&cursor, true)[0] == '\0') break;
      } else {
        onShader(position, token);
      }
      SkipBlock(&cursor);
      if (cursor == nullptr) break;
    }
  }
}

// Concatenates the kept files, the one given last first.
char* ConcatenateKept(const std::vector<std::string>& kept) {
  std::size_t total = 1;
  for (const std::string& text : kept) total += text.size() + 2;
  if (total > std::size_t(INT32_MAX)) Sys::Drop("ScanAndLoadShaderFiles: scripts too large");
  char* out = static_cast<char*>(Hunk_Alloc(int(total)));
  char* cursor = out;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    std::memcpy(cursor, it->data(), it->size());
    cursor += it->size();
    *cursor++ = '\n';
    *cursor++ = '\0';
  }
  *cursor = '\0';
  return out;
}

void BuildIndex() {
  int counts[kScriptIndexHashSize] = {};
  int total = 0;
  WalkDefinitions(
      scriptIndex.text, [](const char*) {},
      [&](const char*, const char* name) {
        ++counts[ShaderNameHash(name, kScriptIndexHashSize)];
        ++total;
      });

  auto* slots = static_cast<const char**>(
      Hunk_Alloc(int(sizeof(const char*)) * (total + kScriptIndexHashSize)));
  int filled[kScriptIndexHashSize] = {};
  for (int b = 0; b < kScriptIndexHashSize; ++b) {
    scriptIndex.buckets[b] = slots;
    slots += counts[b] + 1;
  }
  WalkDefinitions(
      scriptIndex.text, [](const char* cursor) { GeneratePermanentShaderTable(&cursor); },
      [&](const char* position, const char* name) {
        uint32_t b = ShaderNameHash(name, kScriptIndexHashSize);
        // Both passes tokenize alike; the check only keeps a changed pass from writing into the
        // next bucket.
        if (filled[b] < counts[b]) scriptIndex.buckets[b][filled[b]++] = position;
      });
}

}  // namespace

void R_ClearShaderScripts() {
  scriptIndex = {};
  R_ClearShaderTables();
}

void R_IndexShaderScripts(const std::vector<ShaderScriptFile>& files) {
  R_ClearShaderScripts();
  std::vector<std::string> kept;
  for (const ShaderScriptFile& file : files) {
    // Both read the file up to its first NUL byte.
    if (!CheckShaderFileSyntax(file.text.c_str())) {
      Log::Warn("Bad shader file %s has incorrect syntax.", file.name);
      continue;
    }
    kept.push_back(StripShaderComments(file.text));
  }
  scriptIndex.text = ConcatenateKept(kept);
  BuildIndex();
}

const char* R_FindShaderDefinition(const char* name) {
  if (scriptIndex.text == nullptr) return nullptr;
  const char* const* slot = scriptIndex.buckets[ShaderNameHash(name, kScriptIndexHashSize)];
  for (; *slot != nullptr; ++slot) {
    const char* cursor = *slot;
    if (T_stricmp(COM_ParseExt(&cursor, true), name) == 0) return *slot;
  }
  return nullptr;
}

std::vector<const char*> R_ShaderDefinitionPositions() {
  std::vector<const char*> positions;
  if (scriptIndex.text == nullptr) return positions;
  for (const char** bucket : scriptIndex.buckets) {
    for (const char** slot = bucket; *slot != nullptr; ++slot) positions.push_back(*slot);
  }
  return positions;
}
