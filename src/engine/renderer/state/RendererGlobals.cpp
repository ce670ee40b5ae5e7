/*
 * Defines the renderer's shared state, zeroed or null at program start apart from members with
 * their own initialisers, and fills its lookup tables. R_BuildTables must run before anything
 * reads the tables; it can be repeated, since it overwrites each entry with the same values.
 */
#include "engine/renderer/state/RendererGlobals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/MaterialViews.h"

RendererGlobals rendererGlobals;
BackEndState backEnd;
std::atomic<int> backEndMsec{0};
std::array<float, kSqrtTableSize> sqrtTable;
std::array<float, kNoiseSize> noiseTable;
std::array<int32_t, kNoiseSize> noisePerm;
std::vector<uint8_t> botDebugDrawStream;
MaterialCollection materialCollection;
// Constant initialisation sets both hooks to null before any dynamic initialiser runs, so a hook
// filled during static initialisation is not overwritten here.
void (*R_GenerateWorldMaterialsHook)(const viewParameters_t& parms) = nullptr;
void (*RB_MaterialCullingHook)(const MaterialViewTable& views,
                              const viewParameters_t& mainView) = nullptr;
GpuPortalSurfaces gpuPortalSurfaces;

namespace {

constexpr unsigned kNoiseSeed = 1001;
// rand() returns at most 2^31 - 1 with the C library here.
constexpr double kRandRange = 2147483648.0;

void BuildFunctionTables(RendererGlobals& globals) {
  constexpr int kHalf = kFunctionTableSize / 2;
  constexpr int kQuarter = kFunctionTableSize / 4;
  for (int i = 0; i < kFunctionTableSize; ++i) {
    auto at = std::size_t(i);
    // Dividing by size - 1 puts entry 1023 on the full 360 degrees, repeating entry 0; the
    // sawtooth divides by 1024 and ends just below 1.
    float radians =
        float(i) * 360.0f / float(kFunctionTableSize - 1) * (std::numbers::pi_v<float> / 180.0f);
    globals.sinTable[at] = std::sin(radians);
    globals.squareTable[at] = i < kHalf ? 1.0f : -1.0f;
    if (i < kQuarter) {
      globals.triangleTable[at] = float(i) / float(kQuarter);
    } else if (i < kHalf) {
      // Later quarters read entries already written, so the loop must ascend: entry 256 is 1 - 0 =
      // 1, entry 768 is -1.
      globals.triangleTable[at] = 1.0f - globals.triangleTable[at - kQuarter];
    } else {
      globals.triangleTable[at] = -globals.triangleTable[at - kHalf];
    }
    globals.sawToothTable[at] = float(i) / float(kFunctionTableSize);
    globals.inverseSawToothTable[at] = 1.0f - float(i) / float(kFunctionTableSize);
  }
}

void BuildNoiseTables() {
  // Restarts the process-wide rand() sequence; the two draws per pass must keep their order for
  // the tables to repeat.
  std::srand(kNoiseSeed);
  for (int i = 0; i < kNoiseSize; ++i) {
    auto at = std::size_t(i);
    noiseTable[at] = float(double(std::rand()) / kRandRange * 2.0 - 1.0);
    // 64-bit: rand() * 255 does not fit an int.
    auto scaled = std::uint64_t(std::int64_t(std::rand()) * 255 / std::int64_t(kRandRange));
    // The largest draw scales to 254, and values may repeat despite the name.
    noisePerm[at] = int32_t(scaled & 0xff);
  }
}

}  // namespace

void R_BuildTables() {
  BuildFunctionTables(rendererGlobals);
  for (int j = 0; j < kSqrtTableSize; ++j) {
    sqrtTable[std::size_t(j)] = std::sqrt(float(j) / float(kSqrtTableSize - 1));
  }
  BuildNoiseTables();
}

uint32_t R_MaxSurfaceCommands() {
  constexpr uint32_t kLeastSurfaceCommands = 4;
  // Reads the current maximum at each call: 0 gives 4, 8 gives 8.
  return std::max(rendererGlobals.materialMaxStages, kLeastSurfaceCommands);
}
