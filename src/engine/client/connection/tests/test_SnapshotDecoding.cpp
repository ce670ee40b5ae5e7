// The server's own stream to a client, captured on its way to the test client, decodes in the
// client as it does in the test client: the gamestate, then 200 delta snapshots of a map with a
// walking bot and a walking player.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/CvarRegistry.h"
#include "engine/network/tests/NetTestSupport.h"
#include "engine/server/tests/TestClient.h"
#include "game/common/TestGame.h"

namespace {

using TestSupport::TestClient;

constexpr int kDeltaSnapshots = 200;

struct Decoded {
  playerState_t ps;
  std::vector<entityState_t> entities;
};

bool SameEntities(const std::vector<entityState_t>& a, const std::vector<entityState_t>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(entityState_t)) == 0);
}

class SnapshotDecoding : public ClientTest::ClientFixture {};

TEST_F(SnapshotDecoding, TheClientDecodesTheServersStreamAsTheTestClientDoes) {
  // The server alone: the engine's own player stays out of it.
  Cvar_Set("cl_running", "0");
  StartMap();
  Cvar_Set("cl_running", "1");
  ServerTest::RunCommand("addbot Walker");
  const netadr_t server = NetTest::SelfIpv4();

  std::vector<std::vector<uint8_t>> datagrams;
  std::map<int, Decoded> decoded;  // by message number
  std::unique_ptr<TestClient> client;
  auto record = [&](const uint8_t* data, int length) {
    if (const TestSupport::ClientSnapshot* latest = client->LatestSnapshot()) {
      decoded[latest->messageNum] = {latest->ps, client->Entities(*latest)};
    }
    datagrams.emplace_back(data, data + length);
  };
  client = TestClient::Create(
      {TestClient::Transport::Udp, server, [this] { Frame(); }, 0, true, record});
  ASSERT_NE(client, nullptr);
  ASSERT_EQ(client->Connect({{"name", "Recorder"}}).outcome, TestClient::ConnectOutcome::Accepted);
  client->SetMovement(127, 40);
  ASSERT_TRUE(client->WaitFor([&] { return client->DeltaSnapshots() >= kDeltaSnapshots; }));
  ASSERT_TRUE(client->Faults().empty()) << client->Faults().front();

  // The same bytes into the client, as its server's packets.
  CL_SetState(CA_CONNECTED);
  cls.servername = Net::AddressToString(server, true);
  clc.serverAddress = server;
  Netchan_Setup(&clc.netchan, NS_CLIENT, server, client->Qport());
  int compared = 0;
  for (const std::vector<uint8_t>& datagram : datagrams) {
    ClientTest::OwnedMessage message(Net::kNetchanReceiveSize);
    std::memcpy(message.storage.data(), datagram.data(), datagram.size());
    message.message.cursize = int(datagram.size());
    Guarded([&] { CL_PacketEvent(server, &message.message); });
    auto expected = decoded.find(cl.snap.messageNum);
    if (!cl.newSnapshots || expected == decoded.end()) continue;
    cl.newSnapshots = false;
    SCOPED_TRACE(cl.snap.messageNum);
    EXPECT_EQ(std::memcmp(cl.snap.ps.bytes, expected->second.ps.bytes, TestGame::kPlayerStateSize),
              0);
    EXPECT_TRUE(SameEntities(ClientTest::LatestSnapshot().entities, expected->second.entities));
    ++compared;
  }
  EXPECT_TRUE(drops_.empty()) << drops_.front();
  EXPECT_GE(compared, kDeltaSnapshots);
  EXPECT_EQ(clc.clientNum, client->ClientNum());
  for (int i = 0; i < Net::kMaxConfigstrings; ++i) {
    EXPECT_EQ(cl.gameState[std::size_t(i)], client->Configstring(i)) << i;
  }
  for (int number = 0; number < Net::kMaxEntities; ++number) {
    EXPECT_EQ(
        std::memcmp(&cl.entityBaselines[number], &client->Baseline(number), sizeof(entityState_t)),
        0)
        << number;
  }
}

}  // namespace
