/*
 * Turns shader enum values into printed names by indexing constant string tables. The tables
 * follow the enumerators' order in ShaderRecords.h, and NameAt gives null for any value outside
 * them.
 */
#include "engine/renderer/shaders/records/ShaderNames.h"

#include <cmath>
#include <iterator>

namespace {

constexpr const char* kShaderKindNames[] = {"2D", "3D_DYNAMIC", "3D_STATIC", "LIGHT"};
// The assertion checks the number of names, not their order: a new enumerator needs its name at
// the same position.
static_assert(std::size(kShaderKindNames) == kShaderKinds);

constexpr const char* kSortClassNames[] = {
    "BAD",    "PORTAL",      "DEPTH",          "ENV_FOG", "OPAQUE",       "ENV_NOFOG",
    "DECAL",  "SEE_THROUGH", "BANNER",         "FOG",     "UNDERWATER",   "WATER",
    "FAR",    "MEDIUM",      "CLOSE",          "BLEND0",  "BLEND1",       "BLEND2",
    "BLEND3", "BLEND6",      "ALMOST_NEAREST", "NEAREST", "POST_PROCESS",
};
static_assert(std::size(kSortClassNames) == kSortClasses);

constexpr const char* kStageKindNames[] = {
    "COLORMAP",
    "GLOWMAP",
    "DIFFUSEMAP",
    "NORMALMAP",
    "HEIGHTMAP",
    "PHYSICALMAP",
    "SPECULARMAP",
    "REFLECTIONMAP",
    "REFRACTIONMAP",
    "DISPERSIONMAP",
    "SKYBOXMAP",
    "SCREENMAP",
    "PORTALMAP",
    "HEATHAZEMAP",
    "LIQUIDMAP",
    "FOGMAP",
    "LIGHTMAP",
    "STYLELIGHTMAP",
    "STYLECOLORMAP",
    "COLLAPSE_COLORMAP",
    "COLLAPSE_DIFFUSEMAP",
    "COLLAPSE_REFLECTIONMAP",
    "ATTENUATIONMAP_XY",
    "ATTENUATIONMAP_XZ",
};
static_assert(std::size(kStageKindNames) == kStageKinds);

// Function 0 is none.
constexpr const char* kWaveFunctionNames[] = {
    nullptr, "sin", "square", "triangle", "sawtooth", "inversesawtooth", "noise"};
static_assert(std::size(kWaveFunctionNames) == kWaveFunctions);

// The signed 64-bit value lets a negative enum value fail the first test instead of wrapping to a
// large index.
template <typename Table>
const char* NameAt(const Table& names, long long value) {
  if (value < 0 || value >= static_cast<long long>(std::size(names))) return nullptr;
  return names[value];
}

}  // namespace

const char* ShaderKindName(shaderKind_t kind) { return NameAt(kShaderKindNames, int(kind)); }

const char* SortClassName(float sort) {
  // Compared as a float first: a script's sort may be any number, not all of them fit an int.
  if (!(sort >= 0.0f && sort < float(kSortClasses))) return nullptr;
  // Truncation puts in-between sorts in the class below: 4.9 gives index 4, "OPAQUE". The range
  // test comes before it, so -0.5 is refused rather than truncated to "BAD", and NaN fails both
  // comparisons.
  return NameAt(kSortClassNames, static_cast<long long>(std::trunc(sort)));
}

const char* StageKindName(stageKind_t kind) { return NameAt(kStageKindNames, int(kind)); }

const char* WaveFunctionName(waveFunction_t function) {
  return NameAt(kWaveFunctionNames, int(function));
}
