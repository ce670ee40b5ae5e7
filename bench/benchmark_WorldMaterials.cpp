// Gathering the large generated map's surfaces into materials, without GL, step by step: forming
// the materials, laying out the materials buffer and laying out the surface commands. Eight
// one-stage shaders take the surfaces in turn; their programs are stand-in names.
//
// Then the material passes of a view (MaterialSystem::RenderMaterials for the depth, opaque and
// translucent ranges, with the frame's rewrite and counter clear) on the started renderer, over
// the large map and over a quarter of it in the same materials: the CPU time of the drawing
// thread per frame (goal: within 1.2x of each other, the cost following the materials, not the
// surfaces). It needs a GL with bindless textures (zink: LIBGL_ALWAYS_SOFTWARE=1
// GALLIUM_DRIVER=zink), and is skipped elsewhere.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <array>
#include <string>
#include <vector>

#include "LargeGridMap.h"
#include "MapDescription.h"
#include "MaterialGridMap.h"
#include "StartedRenderer.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/filesystem/tests/ZipWriter.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/BufferObjects.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/material/MaterialDrawing.h"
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

// The renderer started with the material system over the map, its materials generated and the
// view culled; false without the material system.
bool StartMaterialWorld(const char* map) {
  static std::string generated;
  if (!Bench::StartWorld(
          map, {{"r_materialSystem", "1"}, {"r_customwidth", "320"}, {"r_customheight", "180"}},
          Bench::MaterialGridPak) ||
      !glConfigExt.usingMaterialSystem) {
    return false;
  }
  if (generated == map) return materialSystem.materialsSSBO.name != 0;
  generated = map;
  const refdef_t view = Bench::ViewFrom(96, 96, 64, 0, 320, 180);
  const refexport_t& re = *GetRefAPI();
  // The frame that generates them, then one whose culling the passes draw from.
  for (int frame = 0; frame < 2; ++frame) {
    re.BeginFrame();
    re.ClearScene();
    re.RenderScene(&view);
    re.EndFrame(nullptr, nullptr);
  }
  R_SyncRenderThread();
  return materialSystem.materialsSSBO.name != 0;
}

void BM_RenderMaterials(benchmark::State& state, const char* map) {
  if (!StartMaterialWorld(map)) {
    state.SkipWithError("no material system on this GL");
    return;
  }
  MaterialSystem& system = materialSystem;
  for (auto _ : state) {
    const double start = Bench::ThreadCpuSeconds();
    materialSystemHooks.frameStart = true;
    R_RenderMaterials(system, 2, 2, 0);
    R_RenderMaterials(system, 3, 4, 0);
    R_RenderMaterials(system, 5, 22, 0);
    state.SetIterationTime(Bench::ThreadCpuSeconds() - start);
    glFinish();
  }
  state.counters["surfaces"] = double(system.totalDrawSurfs);
  state.counters["materials"] = double(system.MaterialCount());
}
// The GPU draws every surface of each iteration in software: a fixed count keeps the run short.
BENCHMARK_CAPTURE(BM_RenderMaterials, large, "maps/large.bsp")
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderMaterials, quarter, "maps/quarter.bsp")
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
