// The server state of a running game without a module, for the snapshot benchmarks: 64 clients
// in one large room with 1024 entities, a quarter of which move every frame. The game data lives
// in memory of our own; the clients' channels send nowhere unless a benchmark points one
// elsewhere.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"
#include "engine/network/Netchan.h"
#include "engine/server/ServerState.h"
#include "engine/server/Snapshots.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/tests/ReferenceSnapshotWriter.h"
#include "game/common/TestGame.h"

namespace SnapshotBench {

constexpr int kClients = 64;
constexpr int kEntities = 1024;
constexpr int kFirstEntity = kClients;
constexpr int kFrameMsec = 50;
// Every frame one entity in this many moves.
constexpr int kMovingShare = 4;
// The server restarts the map long before the stored-entity counter wraps; a long run starts the
// counter over the same way, with one frame of full snapshots.
constexpr int kCounterRestart = 0x40000000;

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

}  // namespace SnapshotBench
