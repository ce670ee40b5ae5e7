// The printed names of the shader enumerations, as "listShaders" and the scripts spell them.
#pragma once

#include "engine/renderer/shaders/records/ShaderRecords.h"

// Null for a value without a name.
const char* ShaderKindName(shaderKind_t kind);
// The name of the sort class a sort truncates to.
const char* SortClassName(float sort);
const char* StageKindName(stageKind_t kind);
// "sin", "square", "triangle", "sawtooth", "inversesawtooth", "noise".
const char* WaveFunctionName(waveFunction_t function);
