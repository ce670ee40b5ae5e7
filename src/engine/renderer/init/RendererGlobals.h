// The renderer's global state record and the lookup tables every start builds.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

constexpr int kFunctionTableSize = 1024;
constexpr int kSqrtTableSize = 256;
constexpr int kNoiseSize = 256;

struct RendererGlobals {
  // True from the end of a successful start until the shutdown.
  bool registered;
  // Lighting mode: 0 fullbright, 1 vertex, 2 grid, 3 light map.
  int lightMode;
  // Waveforms over one period, for the material code.
  std::array<float, kFunctionTableSize> sinTable;
  std::array<float, kFunctionTableSize> squareTable;
  std::array<float, kFunctionTableSize> triangleTable;
  std::array<float, kFunctionTableSize> sawToothTable;
  std::array<float, kFunctionTableSize> inverseSawToothTable;
};
extern RendererGlobals rendererGlobals;

// sqrtTable[j] = sqrt(j / 255): fog density by distance.
extern std::array<float, kSqrtTableSize> sqrtTable;
// The same pseudo-random values at every start, for noise waveforms and the tessellator.
extern std::array<float, kNoiseSize> noiseTable;
extern std::array<int32_t, kNoiseSize> noisePerm;

// Fills the waveform tables, sqrtTable and the noise tables.
void R_BuildTables();

// The bot debug-draw stream the game's server side handed over last.
extern std::vector<uint8_t> botDebugDrawStream;
