// The local player on the listen server of the same process: the hand-over at the map start over
// the loopback queues, playing, a map change that keeps the connection, and leaving.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/PakPath.h"
#include "engine/network/NetFields.h"
#include "engine/network/tests/NetTestSupport.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"
#include "engine/server/tests/UdpPeer.h"

namespace {

float OriginX(const SnapshotInfo& snapshot) {
  float x;
  std::memcpy(&x, snapshot.ps.bytes, sizeof(x));
  return x;
}

class LocalPlayer : public ClientTest::ClientFixture {
 protected:
  LocalPlayer() { Cvar::SetValue("logs.level.client.connection", "debug"); }
  ~LocalPlayer() override { Cvar::SetValue("logs.level.client.connection", "notice"); }

  // The connection states logged since the capture was last cleared.
  std::vector<int> States() {
    std::vector<int> states;
    const std::string prefix = "Connection state ";
    for (const std::string& line : capture_.Lines()) {
      std::size_t at = line.find(prefix);
      if (at != std::string::npos) states.push_back(std::stoi(line.substr(at + prefix.size())));
    }
    return states;
  }

  bool Active() {
    return FramesUntil([] { return cls.state == CA_ACTIVE; });
  }
};

TEST_F(LocalPlayer, TheMapStartConnectsTheLocalPlayer) {
  capture_.Clear();
  StartMap();
  EXPECT_EQ(cls.state, CA_CHALLENGING);
  EXPECT_EQ(cls.servername, "loopback");
  EXPECT_TRUE(cls.reconnectCommand.empty());
  ASSERT_TRUE(Active());
  EXPECT_EQ(States(), (std::vector<int>{3, 4, 6, 7, 8}));
  EXPECT_TRUE(VMTest::Logged(capture_, "Test game client loaded the level as client 0"));
  EXPECT_EQ(MSG_PlayerStateSize(), 116);

  // The server read the connect request and takes the player's packets.
  const client_t& slot = SV_Client(0);
  EXPECT_EQ(slot.state, CS_ACTIVE);
  EXPECT_EQ(std::string(slot.pubkey), CL_PublicKeyHex());
  EXPECT_EQ(slot.netchan.qport, ClientTest::kQport);
  EXPECT_TRUE(drops_.empty());

  capture_.Clear();
  Execute("reconnect");
  EXPECT_TRUE(VMTest::Logged(capture_, "Can't reconnect to localhost."));
}

TEST_F(LocalPlayer, HoldingForwardWalksThePlayer) {
  StartMap();
  ASSERT_TRUE(Active());
  const float start = OriginX(cl.snap);
  Execute("+forward");
  EXPECT_TRUE(FramesUntil([&] { return OriginX(cl.snap) > start + 20; }));
  EXPECT_EQ(cl.cmds[Client::RingSlot<Client::kCmdBackup>(cl.cmdNumber)].forwardmove, 127);
  Execute("-forward");
  Frame();
  const float stopped = OriginX(cl.snap);
  for (int i = 0; i < 50; ++i) Frame();
  EXPECT_FLOAT_EQ(OriginX(cl.snap), stopped);
  // The snapshot answers a packet of the same frame: the loopback has no round trip.
  EXPECT_EQ(cl.snap.ping, 0);
}

// A map change of the local server keeps the connection and waits for the next gamestate; the
// packages stay the server's own.
TEST_F(LocalPlayer, AnotherMapKeepsTheConnection) {
  StartMap();
  ASSERT_TRUE(Active());
  capture_.Clear();
  StartMap();
  EXPECT_EQ(cls.state, CA_CONNECTED);
  for (const std::string& configstring : cl.gameState) EXPECT_TRUE(configstring.empty());
  ASSERT_TRUE(Active());
  EXPECT_EQ(States(), (std::vector<int>{4, 6, 7, 8}));
  EXPECT_NE(FS::PakPath::LocateFile("maps/local.bsp"), nullptr);
  EXPECT_TRUE(drops_.empty());
}

TEST_F(LocalPlayer, DisconnectEndsTheGameWithoutError) {
  StartMap();
  ASSERT_TRUE(Active());
  Execute("disconnect");
  ASSERT_EQ(drops_.size(), 1u);
  EXPECT_EQ(drops_[0], "Disconnecting.");
  EXPECT_EQ(cls.state, CA_DISCONNECTED);
  EXPECT_FALSE(SV_Running());
  EXPECT_EQ(Cvar::GetValue("com_errorMessage"), "");
  EXPECT_TRUE(cgvm.IsLoaded()) << "a module for the menus again";
}

// A drop while leaving the old server is logged; the local player connects all the same.
TEST_F(LocalPlayer, AFailedGoodbyeBeforeTheMapIsLogged) {
  CL_SetState(CA_CONNECTED);
  cls.servername = "127.0.0.1:27961";
  clc.reliableSequence = Net::kMaxReliableCommands;
  capture_.Clear();
  StartMap();
  EXPECT_TRUE(
      VMTest::Logged(capture_, "CL_Disconnect error during map load: Client command overflow"));
  EXPECT_TRUE(Active());
}

// Leaving the old server for "connect" may fail: the drop ends the connect too, in state 1.
TEST_F(LocalPlayer, AFailureWhileLeavingForConnectIsAnOrdinaryDrop) {
  NetTest::ScopedNetwork network;
  ServerTest::UdpPeer peer;
  const std::string connect = "connect 127.0.0.1:" + std::to_string(peer.Port());
  CL_SetState(CA_CONNECTED);
  cls.servername = "127.0.0.1:27961";
  clc.reliableSequence = Net::kMaxReliableCommands;
  Execute(connect);
  ASSERT_FALSE(drops_.empty());
  EXPECT_EQ(drops_[0], "Client command overflow");
  EXPECT_EQ(cls.state, CA_DISCONNECTED);

  // A menu module that cannot start again is a warning: the connect goes on without one.
  drops_.clear();
  StartMap();
  ASSERT_TRUE(Active());
  capture_.Clear();
  Cvar::SetValue("vm.cgame.type", "0");
  Execute(connect);
  Cvar::SetValue("vm.cgame.type", "3");
  EXPECT_TRUE(drops_.empty()) << drops_[0];
  EXPECT_TRUE(VMTest::Logged(capture_, "Warn: Couldn't start the cgame module: "));
  EXPECT_FALSE(cgvm.IsLoaded());
  EXPECT_EQ(cls.state, CA_CONNECTING);
}

}  // namespace
