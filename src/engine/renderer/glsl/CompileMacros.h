// Compile macros: preprocessor defines that select a variant of a GLSL program. A program class
// derives from one GLCompileMacro_<MACRO> per macro its text supports; each owns one bit of the
// program's active mask, in base order. A macro may refuse to be combined with another, miss what
// the GL lacks, and need vertex attributes.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "engine/renderer/glsl/GLShader.h"

// The type numbers are stored in the program cache files: never renumber them.
enum class CompileMacroType : int {
  USE_BSP_SURFACE,
  USE_VERTEX_SKINNING,
  USE_VERTEX_ANIMATION,
  USE_TCGEN_ENVIRONMENT,
  USE_TCGEN_LIGHTMAP,
  USE_DELUXE_MAPPING,
  USE_GRID_LIGHTING,
  USE_GRID_DELUXE_MAPPING,
  USE_HEIGHTMAP_IN_NORMALMAP,
  USE_RELIEF_MAPPING,
  USE_REFLECTIVE_SPECULAR,
  USE_SHADOWING,
  LIGHT_DIRECTIONAL,
  USE_DEPTH_FADE,
  USE_PHYSICAL_MAPPING,
  COUNT,
};
constexpr int kCompileMacroTypes = int(CompileMacroType::COUNT);

struct CompileMacroInfo {
  const char* name;
  // Bit n: a macro of type n in the same permutation is refused.
  std::uint32_t conflicts;
  // Refused where the GL has no GPU vertex skinning.
  bool needsVertexSkinning;
  int requiredAttributes;
};

constexpr std::uint32_t CompileMacroBit(CompileMacroType type) { return 1u << int(type); }

// By type.
inline constexpr CompileMacroInfo kCompileMacros[] = {
    {"USE_BSP_SURFACE", CompileMacroBit(CompileMacroType::USE_GRID_DELUXE_MAPPING), false, 0},
    {"USE_VERTEX_SKINNING", CompileMacroBit(CompileMacroType::USE_VERTEX_ANIMATION), true,
     ATTR_BONE_FACTORS},
    {"USE_VERTEX_ANIMATION", CompileMacroBit(CompileMacroType::USE_VERTEX_SKINNING), false,
     ATTR_POSITION2 | ATTR_QTANGENT2},
    {"USE_TCGEN_ENVIRONMENT", CompileMacroBit(CompileMacroType::USE_TCGEN_LIGHTMAP), false,
     ATTR_QTANGENT},
    {"USE_TCGEN_LIGHTMAP", CompileMacroBit(CompileMacroType::USE_TCGEN_ENVIRONMENT), false, 0},
    {"USE_DELUXE_MAPPING",
     CompileMacroBit(CompileMacroType::USE_GRID_DELUXE_MAPPING) |
         CompileMacroBit(CompileMacroType::USE_GRID_LIGHTING),
     false, 0},
    {"USE_GRID_LIGHTING", CompileMacroBit(CompileMacroType::USE_DELUXE_MAPPING), false, 0},
    {"USE_GRID_DELUXE_MAPPING",
     CompileMacroBit(CompileMacroType::USE_DELUXE_MAPPING) |
         CompileMacroBit(CompileMacroType::USE_BSP_SURFACE),
     false, 0},
    {"USE_HEIGHTMAP_IN_NORMALMAP", 0, false, 0},
    {"USE_RELIEF_MAPPING", 0, false, 0},
    // Declared on this side only: physical mapping names nothing.
    {"USE_REFLECTIVE_SPECULAR", CompileMacroBit(CompileMacroType::USE_PHYSICAL_MAPPING), false, 0},
    {"USE_SHADOWING", 0, false, 0},
    {"LIGHT_DIRECTIONAL", 0, false, 0},
    {"USE_DEPTH_FADE", 0, false, 0},
    {"USE_PHYSICAL_MAPPING", 0, false, 0},
};
static_assert(std::size(kCompileMacros) == kCompileMacroTypes, "one row per macro type");

class GLCompileMacro {
 public:
  GLCompileMacro(const GLCompileMacro&) = delete;
  GLCompileMacro& operator=(const GLCompileMacro&) = delete;
  virtual ~GLCompileMacro() = default;

  virtual const char* GetName() const;
  virtual CompileMacroType GetType() const = 0;
  // Whether the permutation also activates a macro of the program this one cannot go with.
  virtual bool HasConflictingMacros(std::uint32_t permutation,
                                    const std::vector<GLCompileMacro*>& macros) const;
  // Whether something this macro needs is missing.
  virtual bool MissesRequiredMacros(std::uint32_t permutation,
                                    const std::vector<GLCompileMacro*>& macros) const;
  virtual int GetRequiredVertexAttributes() const;

  // Switches the macro on or off for the program's next selection.
  void SetEnabled(bool enable);
  std::uint32_t GetBit() const { return bit_; }

 protected:
  // Takes the next bit of the program and registers with it.
  explicit GLCompileMacro(GLShader* shader);

 private:
  std::uint32_t bit_;
  GLShader* shader_;
};

template <CompileMacroType kType>
class GLCompileMacroOf : public GLCompileMacro {
 public:
  explicit GLCompileMacroOf(GLShader* shader) : GLCompileMacro(shader) {}
  CompileMacroType GetType() const override { return kType; }
};

using GLCompileMacro_USE_BSP_SURFACE = GLCompileMacroOf<CompileMacroType::USE_BSP_SURFACE>;
using GLCompileMacro_USE_VERTEX_SKINNING = GLCompileMacroOf<CompileMacroType::USE_VERTEX_SKINNING>;
using GLCompileMacro_USE_VERTEX_ANIMATION =
    GLCompileMacroOf<CompileMacroType::USE_VERTEX_ANIMATION>;
using GLCompileMacro_USE_TCGEN_ENVIRONMENT =
    GLCompileMacroOf<CompileMacroType::USE_TCGEN_ENVIRONMENT>;
using GLCompileMacro_USE_TCGEN_LIGHTMAP = GLCompileMacroOf<CompileMacroType::USE_TCGEN_LIGHTMAP>;
using GLCompileMacro_USE_DELUXE_MAPPING = GLCompileMacroOf<CompileMacroType::USE_DELUXE_MAPPING>;
using GLCompileMacro_USE_GRID_LIGHTING = GLCompileMacroOf<CompileMacroType::USE_GRID_LIGHTING>;
using GLCompileMacro_USE_GRID_DELUXE_MAPPING =
    GLCompileMacroOf<CompileMacroType::USE_GRID_DELUXE_MAPPING>;
using GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP =
    GLCompileMacroOf<CompileMacroType::USE_HEIGHTMAP_IN_NORMALMAP>;
using GLCompileMacro_USE_RELIEF_MAPPING = GLCompileMacroOf<CompileMacroType::USE_RELIEF_MAPPING>;
using GLCompileMacro_USE_REFLECTIVE_SPECULAR =
    GLCompileMacroOf<CompileMacroType::USE_REFLECTIVE_SPECULAR>;
using GLCompileMacro_USE_SHADOWING = GLCompileMacroOf<CompileMacroType::USE_SHADOWING>;
using GLCompileMacro_LIGHT_DIRECTIONAL = GLCompileMacroOf<CompileMacroType::LIGHT_DIRECTIONAL>;
using GLCompileMacro_USE_DEPTH_FADE = GLCompileMacroOf<CompileMacroType::USE_DEPTH_FADE>;
using GLCompileMacro_USE_PHYSICAL_MAPPING =
    GLCompileMacroOf<CompileMacroType::USE_PHYSICAL_MAPPING>;
