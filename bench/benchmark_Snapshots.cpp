// One server frame's snapshot work: 64 clients in one room with 1024 entities, each sent a
// snapshot delta-coded against the one it acknowledged last frame (or a full one). The game data
// lives in memory of our own; the clients' channels send nowhere. Counts the heap allocations the
// snapshots make, which should be none.
//
// Goals: the delta frame at most 5% of a core at "sv_fps" 40 (1.25 ms), the full one at most 10%
// ("core_at_40fps"). Side by side in the same run, the frame's time over copying the same bytes
// ("vs_copy") and over the per-client writer the server had before ("vs_per_client", that writer
// as the tests keep it). BM_SlotMemory gives what a slot nobody uses costs (goal: under 64 KiB).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "SnapshotWorld.h"
#include "engine/core/tests/AllocationCounter.h"

namespace {

using SnapshotBench::kClients;
using SnapshotBench::World;

// Frames before measuring: the stores of states and coded deltas reach their size.
constexpr int kWarmUpFrames = 40;
// Frames timed for each side-by-side figure.
constexpr int kComparedFrames = 30;
constexpr double kServerFrameSeconds = 1.0 / 40;

template <typename Body>
double SecondsPerFrame(Body body) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kComparedFrames; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
         kComparedFrames;
}

// The same bytes per client copied from one buffer to another.
double CopySeconds(int perClient) {
  std::vector<uint8_t> source(std::size_t(perClient), 0x5A);
  std::vector<uint8_t> target(std::size_t(perClient) * kClients);
  return SecondsPerFrame([&] {
    for (int i = 0; i < kClients; ++i) {
      std::memcpy(target.data() + std::size_t(i) * std::size_t(perClient), source.data(),
                  std::size_t(perClient));
    }
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  });
}

// Argument: 1 for delta-coded snapshots, 0 for full ones.
void BM_SnapshotFrame(benchmark::State& state) {
  const bool delta = state.range(0) != 0;
  long bytes = 0;
  long long made = 0;
  double shared = 0;
  std::size_t storedStates = 0;
  {
    World world;
    for (int i = 0; i < kWarmUpFrames; ++i) world.Frame(delta);
    long long allocationsBefore = TestSupport::Allocations();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) bytes += world.Frame(delta);
    shared = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
             double(state.iterations());
    made = TestSupport::Allocations() - allocationsBefore;
    storedStates = svs.snapshotStates.StoredStates();
  }
  const double snapshots = double(state.iterations()) * kClients;
  const int perClient = int(double(bytes) / snapshots);
  double perClientWriter;
  {
    World world;
    for (int i = 0; i < kWarmUpFrames; ++i) world.ReferenceFrame(delta);
    perClientWriter = SecondsPerFrame([&] { world.ReferenceFrame(delta); });
  }
  state.counters["snapshot"] = benchmark::Counter(
      kClients, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_snapshot"] = double(bytes) / snapshots;
  state.counters["allocs_per_snapshot"] = double(made) / snapshots;
  state.counters["core_at_40fps"] = shared / kServerFrameSeconds;
  state.counters["vs_copy"] = shared / CopySeconds(perClient);
  state.counters["vs_per_client"] = shared / perClientWriter;
  state.counters["stored_states"] = double(storedStates);
}
BENCHMARK(BM_SnapshotFrame)->ArgName("delta")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The per-client writer alone, for its figures.
void BM_SnapshotFramePerClient(benchmark::State& state) {
  const bool delta = state.range(0) != 0;
  World world;
  for (int i = 0; i < kWarmUpFrames; ++i) world.ReferenceFrame(delta);
  for (auto _ : state) world.ReferenceFrame(delta);
  // Seconds per frame over the server frame's 25 ms.
  state.counters["core_at_40fps"] =
      benchmark::Counter(kServerFrameSeconds, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_SnapshotFramePerClient)
    ->ArgName("delta")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond);

// What a slot costs that no client uses: its record and its share of the ring of entity
// references; the reliable-command texts and the netchan's message buffers come only with use.
void BM_SlotMemory(benchmark::State& state) {
  long long allocations = 0;
  for (auto _ : state) {
    long long before = TestSupport::Allocations();
    auto slot = std::make_unique<client_t>();
    benchmark::DoNotOptimize(slot.get());
    allocations = TestSupport::Allocations() - before;
  }
  state.counters["slot_bytes"] = double(sizeof(client_t));
  state.counters["ring_share_bytes"] =
      double(kSnapshotEntitiesPerClient * sizeof(snapshotEntityRef_t));
  state.counters["unused_slot_bytes"] =
      double(sizeof(client_t) + kSnapshotEntitiesPerClient * sizeof(snapshotEntityRef_t));
  state.counters["allocations_per_slot"] = double(allocations);
}
BENCHMARK(BM_SlotMemory);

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
