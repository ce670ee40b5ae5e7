// The value tables that scripts define with "table" and expressions index. Tables live in the hunk
// until the renderer shuts down.
//
// Main thread while scripts are indexed; the back end reads them.
#pragma once

#include <cstdint>

#include "engine/renderer/shaders/records/ShaderLimits.h"

struct shaderTable_t {
  char name[kMaxShaderName];
  uint16_t index;  // position in the table array
  bool clamp;      // a lookup outside the table takes its first or last value, else it wraps
  bool snap;       // a lookup takes a value as it stands, else it blends toward the next one
  float* values;
  uint16_t valueCount;  // at least 1
  shaderTable_t* hashNext;
};

// Forgets every table (the hunk keeps their memory until it is cleared).
void R_ClearShaderTables();

int R_ShaderTableCount();
// The table at that index, or null.
const shaderTable_t* R_ShaderTableAt(int index);
// The table of that name (any case), or null.
const shaderTable_t* R_FindShaderTable(const char* name);

// Parses one definition after the word "table" and stores it when its name is new; a known name
// keeps its first definition. The cursor ends after the last token read, which may lie inside the
// block when the definition was cut short.
void GeneratePermanentShaderTable(const char** text);

// The value at x of a lookup: n × x into the values, clamped or wrapped, snapped or blended.
// Defined for every float, infinities and NaN included.
float R_LookupShaderTable(const shaderTable_t& table, float x);

// The decimal number a script gives: 0 for a text that is none, infinite beyond the float range.
float ParseScriptFloat(const char* text);
