// Where GLSL texts come from: the built-in table the executable carries, or the files of the
// directory "shaderpath" names, for working on shaders without rebuilding.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/Cvar.h"

// Init-only: set with "-set shaderpath <directory>" on the command line.
extern Cvar::Cvar<std::string> shaderpath;

// Where the current shader set reads its texts; chosen when the shader system starts.
enum class ShaderKind : int { UNSET = 0, BUILT_IN = 1, EXTERNAL = 2 };
extern ShaderKind shaderKind;

// File name -> text, filled during static initialisation and never changed.
extern const std::unordered_map<std::string, std::string> GLSL_BuiltInSources;

// Null when the table has no such file.
const std::string* GLSL_FindBuiltInSource(std::string_view fileName);

// Turns every CR LF pair into LF; a lone CR stays.
void GLSL_NormaliseLineEndings(std::string& text);
