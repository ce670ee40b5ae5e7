// Laying the large generated map out for the world's static buffers, without GL: the merge groups
// and the sort, the vertex and index arrays, and the merged leaf records, each on its own.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "LargeGridMap.h"
#include "MapDescription.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/WorldBuffers.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/renderer/world/tests/WorldStart.h"

namespace {

world_t world;

void LoadLargeMap() {
  static const std::string bsp = MapWriter::WriteBsp(Bench::LargeGridMap(true));
  WorldTest::StartRenderer();
  R_LoadWorldFromBytes(world, "maps/large.bsp", bsp, "", WorldTest::kSettings, nullptr);
}

// The loader's stand-in shaders are all one: every surface of a leaf shares the key.
std::vector<int> ShaderOrder() { return std::vector<int>(std::size_t(world.numSurfaces), 0); }

void BM_PlanWorldBuffers(benchmark::State& state) {
  LoadLargeMap();
  const std::vector<int> order = ShaderOrder();
  WorldBufferPlan plan;
  for (auto _ : state) {
    plan = R_PlanWorldBuffers(world, order);
    benchmark::DoNotOptimize(plan.sorted.data());
  }
  state.counters["surfaces"] = double(plan.sorted.size());
  state.counters["verts"] = plan.numVerts;
  state.counters["triangles"] = plan.numTriangles;
}
BENCHMARK(BM_PlanWorldBuffers)->Unit(benchmark::kMillisecond);

void BM_FillWorldBuffers(benchmark::State& state) {
  LoadLargeMap();
  const WorldBufferPlan plan = R_PlanWorldBuffers(world, ShaderOrder());
  std::vector<srfVert_t> verts(std::size_t(plan.numVerts));
  std::vector<uint32_t> indexes(std::size_t(3 * plan.numTriangles));
  for (auto _ : state) {
    R_FillWorldBuffers(world, plan, verts.data(), reinterpret_cast<uint32_t(*)[3]>(indexes.data()));
    benchmark::DoNotOptimize(indexes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) *
                          int64_t(verts.size() * sizeof(srfVert_t) + indexes.size() * 4));
}
BENCHMARK(BM_FillWorldBuffers)->Unit(benchmark::kMillisecond);

// Each iteration on a freshly loaded world: the records go into the hunk.
void BM_MergeWorldSurfaces(benchmark::State& state) {
  WorldMergeCounts counts;
  for (auto _ : state) {
    state.PauseTiming();
    LoadLargeMap();
    const WorldBufferPlan plan = R_PlanWorldBuffers(world, ShaderOrder());
    R_AttachWorldBuffers(world, plan, nullptr, nullptr);
    state.ResumeTiming();
    counts = R_MergeWorldSurfaces(world, plan, nullptr, nullptr);
    benchmark::DoNotOptimize(world.mergedSurfaces);
  }
  state.counters["merged"] = counts.merged;
  state.counters["unmerged"] = counts.unmerged;
}
BENCHMARK(BM_MergeWorldSurfaces)->Unit(benchmark::kMillisecond);

}  // namespace
