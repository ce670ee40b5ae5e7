// The general keywords of a shader definition: properties of the whole shader read between its
// stages. Standalone stages, "when" and the implicit images are the block reader's
// (ShaderParser.cpp), since they take stage slots or outlive the block.
//
// Main thread only.
#pragma once

// Reads the keyword's arguments into the working shader; false fails the shader. A word that is
// no keyword warns (or applies as a surface parameter) and skips the rest of its line.
bool ParseGeneralKeyword(const char* keyword, const char** text);
