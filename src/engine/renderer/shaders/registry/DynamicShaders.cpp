/*
 * Keeps two pieces of run-time shader input in file-level state: a list of shader texts and a
 * buffer of state names. A text's name is not stored beside it but parsed from its first word at
 * each lookup. The state names are unpacked once, when they are set.
 */
#include "engine/renderer/shaders/registry/DynamicShaders.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <list>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"
#include "engine/renderer/shaders/records/ShaderLimits.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"

namespace {

constexpr const char* kCaller = "RE_LoadDynamicShader";

std::list<std::string> dynamicShaders;
char whenTokens[kWhenTokensSize];

const char* Printable(const char* text) { return text != nullptr ? text : "(null)"; }

std::string FirstWord(const std::string& text) {
  const char* cursor = text.c_str();
  return COM_ParseWord(&cursor, true);
}

}  // namespace

int RE_LoadDynamicShader(const char* name, const char* text) {
  Log::Warn("RE_LoadDynamicShader( name = '%s', text = '%s' )", Printable(name), Printable(text));
  if (name == nullptr) {
    if (text != nullptr) {
      Log::Warn("%s called with NULL shadername and non-NULL shadertext:\n%s", kCaller, text);
      return 0;
    }
    dynamicShaders.clear();
    return 1;
  }
  if (!CheckShaderNameLength(kCaller, name, "")) return 0;
  // Names compare without case. For a known name the text decides: null removes the entry,
  // anything else is refused.
  for (auto it = dynamicShaders.begin(); it != dynamicShaders.end(); ++it) {
    if (T_stricmp(FirstWord(*it).c_str(), name) != 0) continue;
    if (text != nullptr) {
      Log::Warn("%s shader %s already exists!", kCaller, name);
      return 0;
    }
    dynamicShaders.erase(it);
    return 1;
  }
  if (text == nullptr || text[0] == '\0') {
    Log::Warn("%s new shader %s has NULL shadertext!", kCaller, name);
    return 0;
  }
  // Stored without the name argument, so later calls find this entry only by the first word of the
  // text.
  dynamicShaders.emplace_back(text);
  return 1;
}

int R_DynamicShaderCount() { return int(dynamicShaders.size()); }

void RE_SetWhenTokens(const char* tokens) {
  // Clearing first removes the tail of a longer earlier list and makes a null list an empty one.
  std::memset(whenTokens, 0, sizeof(whenTokens));
  if (tokens == nullptr) return;
  // Two bytes stay NUL: the last name's end and the empty name that ends the list.
  std::size_t length = std::min(std::strlen(tokens), sizeof(whenTokens) - 2);
  // "red,blue" becomes "red", NUL, "blue", NUL, NUL.
  for (std::size_t i = 0; i < length; ++i) whenTokens[i] = tokens[i] == ',' ? '\0' : tokens[i];
}

const char* R_WhenTokens() { return whenTokens; }
