// Shader texts the game hands over at run time, and the state names of "when".
//
// Main thread only.
#pragma once

// Keeps, replaces nothing of, or removes the text of a named dynamic shader: with a text a new
// name is appended (1) and a known one refused (0); without a text a known name is removed (1).
// A null name and a null text remove every entry (1).
int RE_LoadDynamicShader(const char* name, const char* text);
// The texts kept.
int R_DynamicShaderCount();

// Takes a comma-separated list of state names (at most 1022 characters of it).
void RE_SetWhenTokens(const char* tokens);
// The state names one after another, each NUL-terminated, ended by an empty name.
const char* R_WhenTokens();
