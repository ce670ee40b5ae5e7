// The cgame module's calls as the client serves them. The snapshot call (minor 5) for a snapshot of
// 1024 entities with 20 server commands, its reply written, against a memcpy of the reply's bytes;
// and the engine's two messages of every frame (3, the game view, then 10, the interface) to the
// test game's cgame as a child process (type 2) and as a library on a thread (type 3), which
// answers message 3 by asking for the current snapshot's number and that snapshot.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "BuildDirectoryModules.h"
#include "common/ipc/Writer.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/cgamecalls/CGameCalls.h"
#include "engine/client/cgamecalls/SnapshotCalls.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"

namespace {

constexpr int kEntities = 1024;
constexpr int kServerCommands = 20;
constexpr int32_t kSnapshot = 100;

// The modules of the build directory, with the client's handlers of their calls.
class Environment {
 public:
  Environment() { CL_InstallCGameCalls(); }

 private:
  Bench::BuildDirectoryModules modules_;
};

// Snapshot kSnapshot in its slot with its entities, the newest the client has, and the server
// commands before it.
void StoreSnapshot() {
  ClientSnapshot& entry = cl.snapshots[kSnapshot & (Net::kPacketBackup - 1)];
  entry.valid = true;
  entry.messageNum = kSnapshot;
  entry.serverTime = kSnapshot * 50;
  entry.serverCommandNum = kServerCommands;
  entry.entities.assign(kEntities, entityState_t{});
  for (int i = 0; i < kEntities; ++i) entry.entities[std::size_t(i)].number = i;
  for (int i = 1; i <= kServerCommands; ++i) {
    std::snprintf(clc.serverCommands[i], sizeof(clc.serverCommands[i]),
                  "print \"Player %d: a line of chat of some length\n\"", i);
  }
  clc.serverCommandSequence = kServerCommands;
  cl.snap = entry;
}

void BM_SnapshotCall(benchmark::State& state) {
  StoreSnapshot();
  IPC::Writer writer;
  for (auto _ : state) {
    clc.lastExecutedServerCommand = 0;
    CGameCalls::SnapshotReply reply = CGameCalls::GetSnapshot(kSnapshot);
    writer.Reset();
    writer.Write<CGameCalls::SnapshotReply>(reply);
    benchmark::DoNotOptimize(writer.Data().data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(writer.Data().size()));
}
BENCHMARK(BM_SnapshotCall)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheSnapshotReply(benchmark::State& state) {
  StoreSnapshot();
  clc.lastExecutedServerCommand = 0;
  IPC::Writer writer;
  writer.Write<CGameCalls::SnapshotReply>(CGameCalls::GetSnapshot(kSnapshot));
  const std::vector<uint8_t> reply = writer.Data();
  std::vector<uint8_t> copy(reply.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), reply.data(), reply.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}
BENCHMARK(BM_MemcpyOfTheSnapshotReply)->Unit(benchmark::kMicrosecond);

void BM_FrameMessages(benchmark::State& state) {
  static Environment environment;
  StoreSnapshot();
  Cvar::SetValue("vm.cgame.type", std::to_string(state.range(0)));
  if (!CL_StartMenuModule()) {
    state.SkipWithError("the cgame module did not start");
    return;
  }
  int serverTime = 0;
  for (auto _ : state) {
    cgvm.CGameDrawActiveFrame(serverTime += 8, false);
    cgvm.CGameUpdateClientState();
  }
  CL_ShutdownCGame();
}
BENCHMARK(BM_FrameMessages)->ArgName("type")->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
