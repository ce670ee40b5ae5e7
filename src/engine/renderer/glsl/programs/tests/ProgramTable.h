// The catalogue as the tests walk it: each program's name, its global pointer and its sampler
// units, from the same table the classes are made of.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "engine/renderer/glsl/programs/Programs.h"

namespace ProgramsTest {

struct ProgramEntry {
  std::string_view name;
  GLShader* (*get)();
  std::span<const SamplerUnit> samplerUnits;
  // Constructs a program object of the class, without a GL.
  std::unique_ptr<GLShader> (*make)();
};

inline const std::vector<ProgramEntry>& Catalogue() {
  static const std::vector<ProgramEntry> entries = {
#define GLSL_PROGRAM_ENTRY(program, main, attributes, stages, material, units, ...) \
  {#program, [] { return static_cast<GLShader*>(gl_##program##Shader); }, units,    \
   [] { return std::unique_ptr<GLShader>(std::make_unique<GLShader_##program>()); }},
      GLSL_PROGRAMS(GLSL_PROGRAM_ENTRY)
#undef GLSL_PROGRAM_ENTRY
  };
  return entries;
}

inline const ProgramEntry* FindProgram(std::string_view name) {
  for (const ProgramEntry& entry : Catalogue()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace ProgramsTest
