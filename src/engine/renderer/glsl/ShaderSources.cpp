/*
 * Supplies GLSL texts by file name, either from the table inside the executable or from a
 * directory on disk, and expands their #insert lines. ProcessInserts fetches each piece through
 * GetShaderText, which follows shaderKind, so shaderKind must be set before the first text is
 * asked for. A text that cannot be found, opened or read, and a malformed insert, end in a
 * ShaderException.
 */
#include "engine/renderer/glsl/ShaderSources.h"

#include <algorithm>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/renderer/glsl/BuiltInFiles.h"
#include "engine/renderer/glsl/GLShaderManager.h"

Cvar::Cvar<std::string> shaderpath("shaderpath", "path to load GLSL source files at runtime",
                                   Cvar::INIT_ONLY | Cvar::TEMPORARY, "");

ShaderKind shaderKind = ShaderKind::UNSET;

const std::unordered_map<std::string, std::string> GLSL_BuiltInSources = [] {
  std::unordered_map<std::string, std::string> table;
  for (std::size_t i = 0; i < kBuiltInFileCount; ++i) {
    const BuiltInFile& file = kBuiltInFiles[i];
    table.emplace(file.name, std::string(file.text, file.size));
  }
  return table;
}();

namespace {

constexpr std::string_view kInsert = "#insert";
// The piece name starts after "#insert" and one separator.
constexpr std::size_t kPieceNameOffset = kInsert.size() + 1;
constexpr long long kInsertLineStep = 10000;

// A piece is a file of the shader directory itself: its name reaches no other directory.
bool IsPieceName(std::string_view name) {
  // Refusing a leading dot rules out "..", and the allowed characters include no slash or
  // backslash. Trailing blanks or a CR left on the line make the name invalid too.
  if (name.empty() || name.front() == '.') return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
  });
}

std::string ReadExternalText(std::string_view fileName) {
  std::string path = shaderpath.Get().empty() ? "" : FS::Path::Join(shaderpath.Get(), fileName);
  Log::Notice("Loading shader '%s'", path);
  std::error_code err;
  FS::File file = FS::RawPath::OpenFile(path, FS::OpenMode::MODE_READ, err);
  if (err) {
    throw ShaderException(Str::Format("Cannot load shader from file %s: %s", path, err.message()));
  }
  std::string text = file.ReadAll(err);
  if (err) {
    throw ShaderException(
        Str::Format("Failed to read shader from file %s: %s", path, err.message()));
  }
  const std::string* builtIn = GLSL_FindBuiltInSource(fileName);
  std::string reference = builtIn != nullptr ? *builtIn : std::string();
  // Both sides are normalised so that a file saved with CR LF does not count as different from the
  // built-in text.
  GLSL_NormaliseLineEndings(text);
  GLSL_NormaliseLineEndings(reference);
  // A difference only warns, and the external text is still the one returned. A file with no
  // built-in counterpart is compared with an empty text, so it warns as well.
  if (text != reference) Log::Warn("Note shader file differs from built-in shader: %s", path);
  if (text.empty()) throw ShaderException(Str::Format("Shader from file is empty: %s", path));
  return text;
}

}  // namespace

const std::string* GLSL_FindBuiltInSource(std::string_view fileName) {
  auto found = GLSL_BuiltInSources.find(std::string(fileName));
  return found != GLSL_BuiltInSources.end() ? &found->second : nullptr;
}

// Compacts in place: out never runs ahead of in, so no character is overwritten before it is read.
// "a\r\nb" shrinks from four characters to three.
void GLSL_NormaliseLineEndings(std::string& text) {
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size(); ++in) {
    if (text[in] == '\r' && in + 1 < text.size() && text[in + 1] == '\n') continue;
    text[out++] = text[in];
  }
  text.resize(out);
}

std::string GLShaderManager::GetShaderText(std::string_view fileName) {
  switch (shaderKind) {
    case ShaderKind::BUILT_IN: {
      const std::string* text = GLSL_FindBuiltInSource(fileName);
      if (text == nullptr) {
        throw ShaderException(Str::Format("No shader found for shader: %s", fileName));
      }
      return *text;
    }
    case ShaderKind::EXTERNAL:
      return ReadExternalText(fileName);
    default:
      throw ShaderException("Internal error. ShaderKind not set.");
  }
}

// Copies the text line by line and replaces each #insert line with the piece, set between two
// #line directives. The piece itself is not scanned, so an #insert inside it stays in the result
// unexpanded.
std::string GLShaderManager::ProcessInserts(std::string_view fileName, std::string_view text,
                                            int firstLine) {
  std::string out;
  out.reserve(text.size());
  long long line = firstLine;
  long long inserts = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view current = text.substr(start, end - start);
    start = end + 1;
    ++line;

    std::size_t first = current.find_first_not_of(" \t");
    if (first == std::string_view::npos || current.substr(first, kInsert.size()) != kInsert) {
      out.append(current);
      out += '\n';
      continue;
    }
    // A bare "#insert" stops here; "#insert " with nothing after the blank passes, gives an empty
    // name and is refused by IsPieceName.
    if (current.size() <= first + kInsert.size()) {
      throw ShaderException(Str::Format("#insert without a file name in %s", fileName));
    }
    std::string_view piece = current.substr(std::min(current.size(), first + kPieceNameOffset));
    if (!IsPieceName(piece)) {
      throw ShaderException(Str::Format("Invalid #insert file name '%s' in %s", piece, fileName));
    }
    ++inserts;
    out += Str::Format("#line %lld // %s.glsl\n", inserts * kInsertLineStep, piece);
    std::string inserted = GetShaderText(Str::Format("%s.glsl", piece));
    out += inserted;
    // A piece whose last line has no LF would swallow the directive that follows it.
    if (!inserted.empty() && inserted.back() != '\n') out += '\n';
    out += Str::Format("#line %lld\n", line);
  }
  return out;
}
