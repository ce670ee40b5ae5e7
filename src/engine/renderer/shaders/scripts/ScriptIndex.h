// The shader script index: every kept script file, stripped of comments, in one hunk text, with
// the position of each definition by name and the tables the files define.
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

struct ShaderScriptFile {
  std::string name;  // "scripts/<file>"
  std::string text;
};

// Forgets the index and the tables.
void R_ClearShaderScripts();

// Checks each file, keeps those that pass and indexes them; of two files defining one name the one
// given last wins, inside one file the first definition wins. Each kept file is a text of its own
// (ended by a newline and a NUL), so that no block of one file reaches into the next.
void R_IndexShaderScripts(const std::vector<ShaderScriptFile>& files);

// The definition of the name (without extension, any case): the position of its name in the
// script text, or null.
const char* R_FindShaderDefinition(const char* name);

// Every indexed position, bucket by bucket, for the fuzz target and the tests.
std::vector<const char*> R_ShaderDefinitionPositions();
