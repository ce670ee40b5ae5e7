// A running test game on a small map with client slots that are sent snapshots over loopback,
// and a client side that takes them apart the way a real client does.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/GameVM.h"
#include "engine/server/ServerState.h"
#include "engine/server/Snapshots.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/tests/ServerTestSupport.h"

namespace SnapshotTest {

// Places in CmTest::TwoAreaMap: rooms A (area 0, cluster 0), B and C (area 1, clusters 1 and 2);
// the door (cluster 3, area 0) joins A and B. A sees B through the door, never C.
constexpr float kInA[3] = {-144, 96, 100};
constexpr float kInB[3] = {128, 96, 100};
constexpr float kInC[3] = {384, 0, 64};
constexpr int kClusterA = 0;
constexpr int kClusterB = 1;
constexpr int kClusterC = 2;
constexpr int kClusterDoor = 3;
constexpr int kAreaA = 0;
constexpr int kAreaBC = 1;

// The library form of the module: it runs under emulation too.
constexpr int kModuleType = 3;
constexpr int kFirstTestEntity = ServerTest::kFirstMapEntity;

inline netadr_t Loopback() {
  netadr_t address{};
  address.type = NA_LOOPBACK;
  return address;
}

// One message as the client read it.
struct ReceivedMessage {
  int sequence = 0;
  int reliableAcknowledge = 0;
  std::vector<std::string> commands;
  bool snapshot = false;
  int serverTime = 0;
  int deltaNum = 0;
  int flags = 0;
  std::vector<uint8_t> areabits;
  playerState_t ps{};
  std::vector<entityState_t> entities;
  std::vector<int> wireNumbers;  // entity numbers in the order the message carries them
  int nops = 0;
  bool eof = false;

  std::vector<int> Numbers() const {
    std::vector<int> numbers;
    for (const entityState_t& ent : entities) numbers.push_back(ent.number);
    return numbers;
  }
  const entityState_t* Find(int number) const {
    for (const entityState_t& ent : entities) {
      if (ent.number == number) return &ent;
    }
    return nullptr;
  }
};

// The client end of a slot's loopback netchan; keeps what it received for later deltas.
class TestClient {
 public:
  explicit TestClient(int qport) { Netchan_Setup(&chan_, NS_CLIENT, Loopback(), qport); }

  // The next whole message waiting in the client's loopback queue.
  std::optional<ReceivedMessage> Receive() {
    netadr_t from;
    msg_t message;
    while (true) {
      MSG_Init(&message, buffer_, sizeof(buffer_));
      if (!NET_GetLoopPacket(NS_CLIENT, &from, &message)) return std::nullopt;
      if (Netchan_Process(&chan_, &message)) return Parse(&message);
    }
  }

 private:
  ReceivedMessage Parse(msg_t* message) {
    message->oob = false;
    ReceivedMessage received;
    received.sequence = chan_.incomingSequence;
    received.reliableAcknowledge = MSG_ReadLong(message);
    while (!received.eof) {
      int command = MSG_ReadByte(message);
      if (command == svc_serverCommand) {
        MSG_ReadLong(message);
        received.commands.push_back(MSG_ReadString(message));
      } else if (command == svc_snapshot) {
        ParseSnapshot(message, received);
      } else if (command == svc_nop) {
        received.nops++;
      } else if (command == svc_EOF) {
        received.eof = true;
      } else {
        ADD_FAILURE() << "unexpected command byte " << command;
        break;
      }
    }
    received_[received.sequence] = received;
    return received;
  }

  void ParseSnapshot(msg_t* message, ReceivedMessage& received) {
    received.snapshot = true;
    received.serverTime = MSG_ReadLong(message);
    received.deltaNum = MSG_ReadByte(message);
    received.flags = MSG_ReadByte(message);
    int areabytes = MSG_ReadByte(message);
    received.areabits.resize(std::size_t(areabytes));
    MSG_ReadData(message, received.areabits.data(), areabytes);

    const ReceivedMessage* old = nullptr;
    if (received.deltaNum != 0) {
      auto it = received_.find(received.sequence - received.deltaNum);
      if (it == received_.end()) {
        ADD_FAILURE() << "delta from a message never received";
      } else {
        old = &it->second;
      }
    }
    MSG_ReadDeltaPlayerstate(message, old != nullptr ? &old->ps : nullptr, &received.ps);
    int count = MSG_ReadShort(message);

    std::vector<entityState_t> oldEntities;
    if (old != nullptr) oldEntities = old->entities;
    std::size_t oldIndex = 0;
    while (true) {
      int number = MSG_ReadBits(message, Net::kEntityNumberBits);
      if (number == Net::kRemovedEntityNumber || number < 0) break;
      received.wireNumbers.push_back(number);
      while (oldIndex < oldEntities.size() && oldEntities[oldIndex].number < number) {
        received.entities.push_back(oldEntities[oldIndex++]);
      }
      entityState_t state;
      if (oldIndex < oldEntities.size() && oldEntities[oldIndex].number == number) {
        MSG_ReadDeltaEntity(message, &oldEntities[oldIndex++], &state, number);
      } else {
        MSG_ReadDeltaEntity(message, &sv.svEntities[std::size_t(number)].baseline, &state, number);
      }
      if (state.number != Net::kRemovedEntityNumber) received.entities.push_back(state);
    }
    while (oldIndex < oldEntities.size()) received.entities.push_back(oldEntities[oldIndex++]);
    EXPECT_EQ(count, int(received.entities.size()));
  }

  netchan_t chan_;
  uint8_t buffer_[Net::kNetchanReceiveSize];
  std::map<int, ReceivedMessage> received_;
};

// The test game on a map of the test's choosing, in game state, with the snapshot entity ring.
class Fixture : public ServerTest::GameTest {
 protected:
  void StartOn(const MapWriter::MapDescription& map, int slots = 4) {
    // Tests here flip cheat-protected cvars such as cm_noAreas; a "map" run earlier in this
    // process leaves cheats off.
    Cvar::SetValueForce("sv_cheats", "1");
    StartGame(kModuleType, slots);
    CM_LoadMapFromBuffer("test", MapWriter::WriteBsp(map), "");
    // The entity text the game spawned from went with the first map.
    sv.entityParsePoint = nullptr;
    // What the game spawned stands on that map; each test places its own entities.
    for (int num = 0; num < sv.num_entities; ++num) SV_GentityNum(num)->linked = 0;
    sv.state = SS_GAME;
    sv.time = 1000;
    svs.time = 10000;
    svs.numSnapshotEntities = SV_MaxClients() * kSnapshotEntitiesPerClient;
    SV_ClearSnapshotEntities();
    ServerTest::DrainLoopback();
  }
  ~Fixture() override {
    ServerTest::DrainLoopback();
    for (const char* name : {"sv_padPackets", "sv_maxRate", "sv_dl_maxRate", "sv_lanForceRate"}) {
      Cvar_Reset(name);
    }
    Cvar::SetValue("sv_novis", "0");
    Cvar::SetValue("cm_noAreas", "0");
  }

  // An active client in slot num, its eye at origin, sent to over the given address.
  client_t& ActiveClient(int num, const float origin[3], netadr_t address = Loopback()) {
    client_t& client = SV_Client(num);
    client.state = CS_ACTIVE;
    client.gentity = SV_GentityNum(num);
    client.rate = 25000;
    client.snapshotMsec = 50;
    client.deltaMessage = -1;
    std::snprintf(client.name, sizeof(client.name), "player%d", num);
    Netchan_Setup(&client.netchan, NS_SERVER, address, num);
    uint8_t* ps = SV_GameClientNum(num);
    std::memset(ps, 0, std::size_t(sv.gameClientSize));
    std::memcpy(ps + kPlayerStateOriginOffset, origin, 3 * sizeof(float));
    int32_t clientNum = num;
    std::memcpy(ps + kPlayerStateClientNumOffset, &clientNum, sizeof(clientNum));
    sgameEntity_t& self = *SV_GentityNum(num);
    self.s.number = num;
    std::memcpy(self.s.origin, origin, sizeof(self.s.origin));
    return client;
  }

  // A linked entity in one cluster and area; the module's count grows to include it.
  sgameEntity_t& Place(int num, int cluster, int area, const float origin[3]) {
    sgameEntity_t& ent = *SV_GentityNum(num);
    std::memset(&ent, 0, sizeof(ent));
    ent.s.number = num;
    std::memcpy(ent.s.origin, origin, sizeof(ent.s.origin));
    ent.linked = 1;
    ent.numClusters = 1;
    ent.clusters[0] = cluster;
    ent.areaNum = area;
    ent.areaNum2 = -1;
    if (sv.num_entities <= num) sv.num_entities = num + 1;
    return ent;
  }
};

}  // namespace SnapshotTest
