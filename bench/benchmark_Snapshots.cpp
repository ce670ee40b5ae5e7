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
#include <optional>
#include <vector>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "engine/core/tests/AllocationCounter.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"
#include "engine/network/Netchan.h"
#include "engine/server/ServerState.h"
#include "engine/server/Snapshots.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/tests/ReferenceSnapshotWriter.h"
#include "game/common/TestGame.h"

namespace {

constexpr int kClients = 64;
constexpr int kEntities = 1024;
constexpr int kFirstEntity = kClients;
constexpr int kFrameMsec = 50;
// Every frame one entity in this many moves.
constexpr int kMovingShare = 4;
// The server restarts the map long before the stored-entity counter wraps; a long run starts the
// counter over the same way, with one frame of full snapshots.
constexpr int kCounterRestart = 0x40000000;
// Frames before measuring: the stores of states and coded deltas reach their size.
constexpr int kWarmUpFrames = 40;
// Frames timed for each side-by-side figure.
constexpr int kComparedFrames = 30;
constexpr double kServerFrameSeconds = 1.0 / 40;

// The server state of a running game without a module: one large room, the entities spread over
// it, every client in it.
class World {
 public:
  World()
      : entities_(Net::kMaxEntities),
        playerStates_(std::size_t(kClients) * TestGame::kPlayerStateSize) {
    CM_LoadMapFromBuffer("bench",
                         MapWriter::WriteBsp(MapWriter::ParseDescription(
                             "room -1024 -1024 0 1024 1024 256 area 0\n")),
                         "");
    MSG_SetPlayerStateNetcodeTable(TestGame::PlayerStateFields(), int(TestGame::kPlayerStateSize));
    svs = serverStatic_t{};
    sv = server_t{};
    sv.state = SS_GAME;
    sv.gentities = reinterpret_cast<uint8_t*>(entities_.data());
    sv.gentitySize = int(sizeof(sgameEntity_t));
    sv.num_entities = kFirstEntity + kEntities;
    sv.gameClients = playerStates_.data();
    sv.gameClientSize = int(TestGame::kPlayerStateSize);
    svs.numSnapshotEntities = kClients * kSnapshotEntitiesPerClient;
    SV_ClearSnapshotEntities();

    for (int i = 0; i < kEntities; ++i) {
      sgameEntity_t& ent = entities_[std::size_t(kFirstEntity + i)];
      ent.s.number = kFirstEntity + i;
      ent.s.eType = i % 5;
      ent.s.modelindex = i % 17;
      ent.s.origin[0] = float(i % 32) * 60 - 960;
      ent.s.origin[1] = float(i / 32) * 60 - 960;
      ent.s.origin[2] = 24;
      std::memcpy(ent.s.pos.trBase, ent.s.origin, sizeof(ent.s.origin));
      ent.linked = 1;
      ent.numClusters = 1;
      ent.clusters[0] = 0;
      ent.areaNum = 0;
      ent.areaNum2 = -1;
    }
    netadr_t nowhere{};
    nowhere.type = NA_BAD;
    for (int i = 0; i < kClients; ++i) {
      svs.clients.push_back(std::make_unique<client_t>());
      client_t& client = *svs.clients.back();
      client.state = CS_ACTIVE;
      client.gentity = &entities_[std::size_t(i)];
      client.rate = 90000;
      client.snapshotMsec = kFrameMsec;
      client.deltaMessage = -1;
      Netchan_Setup(&client.netchan, NS_SERVER, nowhere, i);
      uint8_t* ps = playerStates_.data() + std::size_t(i) * TestGame::kPlayerStateSize;
      float origin[3] = {float(i % 8) * 200 - 700, float(i / 8) * 200 - 700, 24};
      int32_t clientNum = i;
      int32_t viewheight = 26;
      std::memcpy(ps + kPlayerStateOriginOffset, origin, sizeof(origin));
      std::memcpy(ps + kPlayerStateViewheightOffset, &viewheight, sizeof(viewheight));
      std::memcpy(ps + kPlayerStateClientNumOffset, &clientNum, sizeof(clientNum));
      entities_[std::size_t(i)].s.number = i;
    }
  }
  ~World() {
    svs = serverStatic_t{};
    sv = server_t{};
    CM_ClearMap();
  }

  // The game moves a share of the entities, then every client gets its snapshot within one
  // reading of the game, as the server frame sends them; returns the bytes sent.
  int Frame(bool delta) {
    bool restart = Advance();
    SnapshotFrameScope reading;
    for (auto& slot : svs.clients) {
      client_t& client = *slot;
      client.deltaMessage = delta && !restart ? client.netchan.outgoingSequence - 1 : -1;
      SV_SendClientSnapshot(client);
      while (client.netchan.unsentFragments) Netchan_TransmitNextFragment(&client.netchan);
    }
    return svs.stats.bytesThisFrame;
  }

  // The same frame through the per-client writer.
  int ReferenceFrame(bool delta) {
    if (!reference_) reference_.emplace();
    bool restart = Advance();
    int bytes = 0;
    for (auto& slot : svs.clients) {
      client_t& client = *slot;
      client.deltaMessage = delta && !restart ? client.netchan.outgoingSequence - 1 : -1;
      std::optional<std::vector<uint8_t>> message = reference_->Message(client);
      if (!message) continue;
      Netchan_Transmit(&client.netchan, int(message->size()), message->data());
      while (client.netchan.unsentFragments) Netchan_TransmitNextFragment(&client.netchan);
      bytes += int(message->size());
    }
    return bytes;
  }

 private:
  // The game's frame; true when the stored-entity counter starts over.
  bool Advance() {
    frame_++;
    for (int i = frame_ % kMovingShare; i < kEntities; i += kMovingShare) {
      sgameEntity_t& ent = entities_[std::size_t(kFirstEntity + i)];
      ent.s.origin[0] += 1;
      ent.s.pos.trBase[0] = ent.s.origin[0];
    }
    sv.time += kFrameMsec;
    svs.time += kFrameMsec;
    svs.stats.bytesThisFrame = 0;
    bool restart = svs.nextSnapshotEntities > kCounterRestart;
    if (restart) svs.nextSnapshotEntities = 0;
    return restart;
  }

  std::optional<SnapshotTest::ReferenceSnapshotWriter> reference_;
  std::vector<sgameEntity_t> entities_;
  std::vector<uint8_t> playerStates_;
  int frame_ = 0;
};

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
