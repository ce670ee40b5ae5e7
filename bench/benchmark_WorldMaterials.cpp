// Gathering the large generated map's surfaces into materials, without GL, step by step: forming
// the materials, laying out the materials buffer and laying out the surface commands. Eight
// one-stage shaders take the surfaces in turn; their programs are stand-in names.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "LargeGridMap.h"
#include "MapDescription.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/world/WorldBuffers.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/renderer/world/tests/WorldStart.h"

namespace {

constexpr int kShaders = 8;

world_t world;
VBO vbo{};
IBO ibo{};
std::array<shaderStage_t, kShaders> stages{};
std::array<shader_t, kShaders> shaders{};

void SelectByShader(Material& material, shaderStage_t* stage, drawSurf_t*) {
  material.program = uint32_t(stage - stages.data()) + 1;
  material.stride = 16;
}

// The world's surfaces in the stand-in buffers, as the material system collects them.
const std::vector<drawSurf_t>& WorldSurfaces() {
  static const std::vector<drawSurf_t> surfaces = [] {
    static const std::string bsp = MapWriter::WriteBsp(Bench::LargeGridMap(true));
    WorldTest::StartRenderer();
    R_LoadWorldFromBytes(world, "maps/large.bsp", bsp, "", WorldTest::kSettings, nullptr);
    const WorldBufferPlan plan =
        R_PlanWorldBuffers(world, std::vector<int>(std::size_t(world.numSurfaces), 0));
    R_AttachWorldBuffers(world, plan, &vbo, &ibo);
    for (int i = 0; i < kShaders; ++i) {
      stages[i].glState = GLS_DEPTHMASK_TRUE;
      stages[i].materialSelector = SelectByShader;
      shaders[i].sort = 4;
      shaders[i].stages = &stages[i];
      shaders[i].stagesEnd = &stages[i] + 1;
    }
    std::vector<drawSurf_t> made;
    for (int i : plan.sorted) {
      drawSurf_t drawSurf{};
      drawSurf.entity = &rendererGlobals.worldEntity;
      drawSurf.surface = reinterpret_cast<int32_t*>(world.surfaces[i].data);
      drawSurf.shader = &shaders[std::size_t(i) % kShaders];
      drawSurf.worldSurface = true;
      made.push_back(drawSurf);
    }
    return made;
  }();
  return surfaces;
}

MaterialSystem Formed() {
  MaterialSystem system;
  system.maxSurfaceCommands = 4;
  system.drawSurfs = WorldSurfaces();
  R_FormMaterials(system);
  return system;
}

void BM_FormMaterials(benchmark::State& state) {
  const std::vector<drawSurf_t>& surfaces = WorldSurfaces();
  MaterialSystem system;
  for (auto _ : state) {
    system = {};
    system.drawSurfs = surfaces;
    R_FormMaterials(system);
    benchmark::DoNotOptimize(system.materialPacks[1].materials.data());
  }
  state.counters["surfaces"] = double(system.totalDrawSurfs);
  state.counters["materials"] = double(system.MaterialCount());
}
BENCHMARK(BM_FormMaterials)->Unit(benchmark::kMillisecond);

void BM_LayOutMaterialsBuffer(benchmark::State& state) {
  MaterialSystem system = Formed();
  for (auto _ : state) {
    R_LayOutMaterialsBuffer(system);
    benchmark::DoNotOptimize(system.materialsWords);
  }
  state.counters["words"] = double(system.materialsWords);
}
BENCHMARK(BM_LayOutMaterialsBuffer)->Unit(benchmark::kMillisecond);

void BM_LayOutSurfaceCommands(benchmark::State& state) {
  MaterialSystem system = Formed();
  for (auto _ : state) {
    R_LayOutSurfaceCommands(system);
    benchmark::DoNotOptimize(system.totalBatchCount);
  }
  state.counters["batches"] = double(system.totalBatchCount);
  state.counters["exceeded"] = R_MaterialLimitsExceeded(system).empty() ? 0 : 1;
}
BENCHMARK(BM_LayOutSurfaceCommands)->Unit(benchmark::kMicrosecond);

}  // namespace
