// One server frame's snapshot work: 64 clients in one room with 1024 entities, each sent a
// snapshot delta-coded against the one it acknowledged last frame (or a full one), against a
// plain copy of the same number of bytes. The game data lives in memory of our own; the clients'
// channels send nowhere. Counts the heap allocations the snapshots make, which should be none.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "SnapshotWorld.h"
#include "engine/core/tests/AllocationCounter.h"

namespace {

using SnapshotBench::kClients;
using SnapshotBench::World;

// Argument: 1 for delta-coded snapshots, 0 for full ones.
void BM_SnapshotFrame(benchmark::State& state) {
  World world;
  const bool delta = state.range(0) != 0;
  world.Frame(delta);
  long bytes = 0;
  long long allocationsBefore = TestSupport::Allocations();
  for (auto _ : state) bytes += world.Frame(delta);
  long long made = TestSupport::Allocations() - allocationsBefore;
  double snapshots = double(state.iterations()) * kClients;
  state.counters["snapshot"] = benchmark::Counter(
      kClients, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_snapshot"] = double(bytes) / snapshots;
  state.counters["allocs_per_snapshot"] = double(made) / snapshots;
}
BENCHMARK(BM_SnapshotFrame)->ArgName("delta")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same bytes per client copied from one buffer to another.
void BM_CopySnapshotBytes(benchmark::State& state) {
  int perClient;
  {
    World world;
    world.Frame(state.range(0) != 0);
    perClient = world.Frame(state.range(0) != 0) / kClients;
  }
  std::vector<uint8_t> source(std::size_t(perClient), 0x5A);
  std::vector<uint8_t> target(std::size_t(perClient) * kClients);
  for (auto _ : state) {
    for (int i = 0; i < kClients; ++i) {
      std::memcpy(target.data() + std::size_t(i) * std::size_t(perClient), source.data(),
                  std::size_t(perClient));
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.counters["snapshot"] = benchmark::Counter(
      kClients, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_snapshot"] = perClient;
}
BENCHMARK(BM_CopySnapshotBytes)->ArgName("delta")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
