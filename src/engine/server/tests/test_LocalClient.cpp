// The local player: a client over the in-process loopback queues to a listen server that the test
// runs itself, frame by frame.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/InfoString.h"
#include "engine/network/Message.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/tests/ServerTestSupport.h"
#include "engine/server/tests/TestClient.h"

namespace {

using TestSupport::TestClient;

float OriginX(const TestSupport::ClientSnapshot& snapshot) {
  float x;
  std::memcpy(&x, snapshot.ps.bytes, sizeof(x));
  return x;
}

class LocalClientTest : public VMTest::ModuleTest, public ::testing::WithParamInterface<int> {
 protected:
  LocalClientTest() : packet_(Net::kNetchanReceiveSize) { ServerTest::RunCommand("map local"); }

  // What the engine's frame does for the server: its packets from the loopback queue, then one
  // server frame.
  void PumpServer() {
    if (!SV_Running()) return;
    msg_t message;
    netadr_t from{};
    MSG_Init(&message, packet_.data(), int(packet_.size()));
    while (NET_GetLoopPacket(NS_SERVER, &from, &message)) {
      SV_PacketEvent(from, &message);
      MSG_Init(&message, packet_.data(), int(packet_.size()));
    }
    SV_Frame(FrameMsec());
  }

  static int FrameMsec() { return 1000 / sv_fps->integer; }

  ServerTest::MapServer server_{root_, lib_, GetParam(), "local"};
  std::vector<uint8_t> packet_;
};

TEST_P(LocalClientTest, TheLocalClientConnectsOverLoopbackAndGetsASnapshotEveryFrame) {
  ASSERT_TRUE(SV_Running());
  std::unique_ptr<TestClient> client =
      TestClient::Create({TestClient::Transport::Loopback, {}, [this] { PumpServer(); }, 0});
  ASSERT_NE(client, nullptr);
  TestClient::ConnectResult result = client->Connect({{"name", "Local"}});
  ASSERT_EQ(result.outcome, TestClient::ConnectOutcome::Accepted) << result.refusal;
  ASSERT_TRUE(
      client->WaitFor([&] { return client->ConnectionState() == TestClient::State::Active; }));
  EXPECT_STREQ(Info_ValueForKey(SV_Client(client->ClientNum()).userinfo, "ip"), "loopback");

  // The local client is not held back by its rate: one snapshot per server frame, each a delta
  // from the one before, which it acknowledged in between.
  std::size_t first = client->SnapshotLog().size();
  ASSERT_TRUE(client->WaitFor([&] { return client->SnapshotLog().size() >= first + 20; }));
  const std::vector<TestSupport::SnapshotRecord>& log = client->SnapshotLog();
  for (std::size_t i = first + 1; i < log.size(); ++i) {
    EXPECT_EQ(log[i].serverTime - log[i - 1].serverTime, FrameMsec()) << i;
    EXPECT_GE(log[i].deltaNum, 0) << i;
  }

  float start = OriginX(*client->LatestSnapshot());
  client->SetMovement(127, 0);
  EXPECT_TRUE(client->WaitFor([&] { return OriginX(*client->LatestSnapshot()) > start + 20; }));
  EXPECT_TRUE(client->Faults().empty()) << client->Faults().front();

  // At shutdown the local player gets its last snapshot, but no goodbye commands.
  std::size_t snapshots = client->SnapshotLog().size();
  SV_Shutdown("Local game over");
  EXPECT_TRUE(client->WaitFor([&] { return client->SnapshotLog().size() > snapshots; }));
  EXPECT_FALSE(client->HasServerCommand("disconnect"));
  EXPECT_FALSE(client->HasServerCommand("Local game over"));
}

INSTANTIATE_TEST_SUITE_P(NativeExeAndDll, LocalClientTest, ::testing::Values(2, 3));

}  // namespace
