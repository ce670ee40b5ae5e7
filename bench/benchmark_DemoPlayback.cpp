// Demo playback throughput: records of 1024-entity snapshots, each moving every entity, read from
// the demo file and parsed as playback parses them (no drawing), with the heap calls per record.
// The parse reuses the snapshot ring's storage, so a warm playback should make none.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "HeapCallCounter.h"
#include "engine/client/connection/FuzzClient.h"
#include "engine/client/demo/play/DemoPlayback.h"
#include "engine/client/demo/tests/DemoFileWriter.h"
#include "engine/filesystem/FileHandles.h"

namespace {

constexpr int kEntities = 1024;
constexpr int kSnapshots = 64;
constexpr int32_t kFirstSequence = 100;
constexpr const char* kDemo = "demos/bench.dm_86";

// The gamestate, then snapshots each delta-coded against the one before; returns the offset of
// the first snapshot's record.
std::size_t WriteDemo(std::size_t& bytes) {
  std::string file;
  ClientTest::ServerPacket gamestate(0);
  ClientTest::WriteGamestate(gamestate.Body(), 0, "\\sv_serverid\\1\\sv_paks\\", 0);
  DemoTest::AppendPacket(file, kFirstSequence - 1, gamestate);
  const std::size_t first = file.size();
  ClientTest::SnapshotContents previous;
  for (int i = 0; i < kSnapshots; ++i) {
    ClientTest::SnapshotContents snapshot;
    snapshot.serverTime = 1000 + 50 * i;
    snapshot.delta = i == 0 ? 0 : 1;
    snapshot.entities.resize(kEntities);
    for (int e = 0; e < kEntities; ++e) {
      entityState_t& entity = snapshot.entities[std::size_t(e)];
      entity.number = e + 1;
      entity.modelindex = e % 31;
      entity.origin[0] = float(e * 8 + i);
      entity.origin[1] = float(e % 64 * 16 - i);
    }
    ClientTest::ServerPacket packet(0);
    ClientTest::WriteSnapshot(packet.Body(), snapshot, i == 0 ? nullptr : &previous);
    DemoTest::AppendPacket(file, kFirstSequence + i, packet);
    previous = std::move(snapshot);
  }
  bytes = file.size() - first;
  FS_WriteFile(kDemo, file.data(), int(file.size()));
  return first;
}

void BM_DemoPlayback(benchmark::State& state) {
  static bool initialized = false;
  if (!initialized) {
    FuzzClient::Initialize();
    initialized = true;
  }
  std::size_t bytes = 0;
  const std::size_t first = WriteDemo(bytes);
  FuzzClient::Connect(CA_ACTIVE);
  FS_FOpenFileRead(kDemo, &clc.demofile);
  clc.demoplaying = true;
  FS_Seek(clc.demofile, int64_t(first), FS_SEEK_SET);
  // Round after round of the snapshots: the end record starts the next one.
  auto readRecord = [&] {
    try {
      CL_ReadDemoMessage();
      return true;
    } catch (const Sys::DropErr&) {
      Sys::ForgetDrops();
      FS_Seek(clc.demofile, int64_t(first), FS_SEEK_SET);
      return false;
    }
  };
  for (int i = 0; i <= kSnapshots; ++i) readRecord();
  long records = 0;
  long calls = 0;
  for (auto _ : state) {
    Bench::heapCalls = 0;
    Bench::countingHeapCalls = true;
    records += readRecord();
    Bench::countingHeapCalls = false;
    calls += Bench::heapCalls;
  }
  FS_FCloseFile(clc.demofile);
  clc.demofile = 0;
  state.counters["records/s"] = benchmark::Counter(double(records), benchmark::Counter::kIsRate);
  state.counters["bytes/s"] =
      benchmark::Counter(double(records) * double(bytes) / kSnapshots, benchmark::Counter::kIsRate);
  state.counters["heap calls/record"] = double(calls) / double(std::max(records, 1L));
}
BENCHMARK(BM_DemoPlayback);

}  // namespace
