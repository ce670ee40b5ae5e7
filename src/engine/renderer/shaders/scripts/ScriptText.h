// The text of the shader script files as the index reads it: the syntax check of one file, and
// the file stripped of its comments.
#pragma once

#include <string>
#include <string_view>

// Whether every definition of the file is a name (or "table" and a name) followed by a balanced
// brace block.
bool CheckShaderFileSyntax(const char* text);

// The file up to its first NUL byte, every '\' turned into '/', without its comments: "//" up to
// the newline, "/*" through "*/", an unterminated "/*" ending the text. Markers count inside
// quoted words too.
std::string StripShaderComments(std::string_view file);
