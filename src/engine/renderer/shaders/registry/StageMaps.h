// The readers and loaders the shader and stage keywords share: map names, numbers, vectors and
// wave forms, the wave function, clamp and surface parameter names, and the loaders that turn a map
// name into an image of a stage's bundle with the stage's and shader's image options. They work on
// the working records (WorkingShader.h).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/renderer/shaders/records/ShaderRecords.h"

// A map name: every remaining word of the line joined by single blanks.
constexpr int kMaxMapName = 1024;

// False, with a warning, when the line holds no word.
bool ReadMapName(const char** text, char (&name)[kMaxMapName]);
// "(" x y z ")" on the line; false with a warning, keeping the numbers read so far.
bool ReadVector3(const char** text, float (&vector)[3]);
// Function, base, amplitude, phase and frequency; the first missing word warns and ends it.
void ReadWaveForm(const char** text, waveForm_t& wave);
// The numbers of the line into the values in order; false at the first missing one, with its
// position in missing.
bool ReadFloats(const char** text, std::initializer_list<float*> values, int* missing = nullptr);
// An unknown name warns and gives sin.
waveFunction_t NameToWaveFunc(const char* name);
// The clamp words, also with an S or T prefix for one axis; false (nothing changed) otherwise.
bool ParseClampType(const char* word, WrapType& wrapS, WrapType& wrapT);
// ORs the first row of that name into the working shader's flags; false for an unknown name.
bool ApplySurfaceParm(const char* name);

// The image of the name into images[0] of the bundle, as the kind's map; false (with a warning)
// when it does not load. A switched-off kind loads nothing and succeeds.
bool LoadMap(shaderStage_t& stage, const char* name, stageKind_t kind, int bundle);

// The map loaders, by name (DarkPlaces extra maps give their candidate names) and from the rest
// of the line.
bool LoadDiffuseMap(shaderStage_t& stage, const char** text);
bool LoadReflectionMap(shaderStage_t& stage, const char** text);
bool LoadGlowMap(shaderStage_t& stage, const char* name, int bundle);
bool LoadGlowMap(shaderStage_t& stage, const char** text, int bundle);
bool LoadSpecularMap(shaderStage_t& stage, const char* name, int bundle);
bool LoadSpecularMap(shaderStage_t& stage, const char** text, int bundle);
bool LoadHeightMap(shaderStage_t& stage, const char* name, int bundle);
bool LoadHeightMap(shaderStage_t& stage, const char** text, int bundle);
bool LoadNormalMap(shaderStage_t& stage, const char* name, int bundle);
bool LoadNormalMap(shaderStage_t& stage, const char** text, int bundle);
bool LoadNormalHeightMap(shaderStage_t& stage, const char* name, int bundle);

// Light-style stages are drawn only in light-map lighting mode with r_lightStyles.
bool LightStylesShown();

// Whether the word begins with the prefix, in any case.
bool HasPrefix(const char* word, const char* prefix);

// (1, ySign, 1) unless the stage's normal format is set.
void SetNormalFormatWhenUnset(shaderStage_t& stage, int8_t ySign);

// With r_dpMaterial: the normal, height, specular and glow maps named after the colour map.
void LoadDarkPlacesExtraMaps(shaderStage_t& stage, const char* colorMapName);

// The alpha-test bits of a GL state word.
constexpr uint32_t kAlphaTestBits = 0x3800000;
namespace AlphaTestBits {
constexpr uint32_t GT0 = 0x800000;
constexpr uint32_t LT128 = 0x1000000;
constexpr uint32_t GE128 = 0x1800000;
constexpr uint32_t LTENT = 0x2000000;
constexpr uint32_t GTENT = 0x2800000;
}  // namespace AlphaTestBits
