/*
 * Takes one script file through two separate passes: a token walk that accepts or rejects the text
 * as it was read, and a character copy that yields the comment-free text for indexing.
 */
#include "engine/renderer/shaders/scripts/ScriptText.h"

#include <cstring>

#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"

bool CheckShaderFileSyntax(const char* text) {
  const char* cursor = text;
  for (;;) {
    const char* token = COM_ParseExt(&cursor, true);
    if (cursor == nullptr) return true;
    if (T_stricmp(token, "table") == 0) {
      token = COM_ParseExt(&cursor, true);
      if (token[0] == '\0') return true;
    }
    if (std::strcmp(COM_ParseExt(&cursor, true), "{") != 0) return false;
    int depth = 1;
    while (depth > 0) {
      const char* word = COM_ParseWord(&cursor, true);
      // The text ended inside a block: "a { {" stops here with depth at 2.
      if (cursor == nullptr) return false;
      if (std::strcmp(word, "{") == 0) {
        ++depth;
      } else if (std::strcmp(word, "}") == 0) {
        --depth;
      }
    }
  }
}

std::string StripShaderComments(std::string_view file) {
  // Slashes first: a backslash may complete a comment marker.
  std::string slashed(file.substr(0, file.find('\0')));
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  std::string_view source = slashed;
  std::string text;
  text.reserve(source.size());
  for (std::size_t i = 0; i < source.size();) {
    if (source.compare(i, 2, "//") == 0) {
      std::size_t newline = source.find('\n', i);
      if (newline == std::string_view::npos) break;
      // The newline itself is copied next round, so it still separates the words around the
      // comment.
      i = newline;
    } else if (source.compare(i, 2, "/*") == 0) {
      std::size_t end = source.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      i = end + 2;
    } else {
      text += source[i++];
    }
  }
  return text;
}
