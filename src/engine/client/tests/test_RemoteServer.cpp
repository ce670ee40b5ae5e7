// Two real engines over UDP on loopback: one serves the demo map, the other joins it as a player
// with "connect", walks, leaves, comes back, and fails in every way a connection fails, each time
// ending disconnected and running on. The player feeds a Mumble link block the test made.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/client/mumble/MumbleLink.h"
#include "engine/client/mumble/tests/LinkObject.h"
#include "engine/client/tests/ServerProcesses.h"
#include "engine/network/NetAddress.h"
#include "engine/server/tests/DemoServerTest.h"
#include "engine/server/tests/TestClient.h"
#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::EngineProcess;
using TestSupport::TestClient;

constexpr int kClientQport = 4321;
constexpr int kModuleThread = 3;

class RemoteServer : public TestSupport::DemoServerTest {
 protected:
  void StartServer(const Settings& settings = {}) { StartEngine(kModuleThread, settings); }

  std::string Address() const { return Net::AddressToString(server_, true); }

  void StartPlayer(const std::vector<std::string>& commands) {
    std::vector<std::string> settings = {
        "-set",    "net_qport", std::to_string(kClientQport),   "-set", "name",
        "Visitor", "-set",      "logs.level.client.connection", "debug"};
    settings.insert(settings.end(), commands.begin(), commands.end());
    player_ = ClientTest::StartPlayerProcess(settings);
  }

  // The player's connection states logged after the offset, in order.
  std::vector<int> StatesAfter(std::size_t offset) const {
    std::vector<int> states;
    const std::string prefix = "Connection state ";
    for (std::size_t at = player_->Log().find(prefix, offset); at != std::string::npos;
         at = player_->Log().find(prefix, at + 1)) {
      states.push_back(std::stoi(player_->Log().substr(at + prefix.size(), 1)));
    }
    return states;
  }

  // Reads the server's log meanwhile: its own player logs every snapshot, and a full pipe would
  // stop it.
  bool PlayerLogs(std::size_t offset, const std::string& text) {
    return ClientTest::WaitForLogDraining(*player_, offset, text, {engine_.get()});
  }

  bool WaitForState(std::size_t offset, int state) {
    return PlayerLogs(offset, "Connection state " + std::to_string(state));
  }

  // The player's state as "clientinfo" prints it.
  bool PlayerInState(int state) {
    const std::size_t offset = player_->Log().size();
    player_->Write("clientinfo\n");
    return player_->WaitForLogAfter(offset, "state: " + std::to_string(state) + "\n");
  }

  // The server's "status" line of the player; empty when it has none.
  std::string StatusLine() {
    const std::size_t offset = engine_->Log().size();
    engine_->Write("status\n");
    if (!engine_->WaitForLogAfter(offset, "(end server status)")) return "";
    const std::string status = engine_->Log().substr(offset);
    const std::size_t at = status.find(" " + std::to_string(kClientQport) + " ");
    if (at == std::string::npos) return "";
    const std::size_t start = status.rfind('\n', at) + 1;
    return status.substr(start, status.find('\n', at) - start);
  }

  // The player's entity as the test client sees it.
  std::optional<entityState_t> PlayerEntity(const TestClient& watcher, int number) {
    const TestSupport::ClientSnapshot* snapshot = watcher.LatestSnapshot();
    if (snapshot == nullptr) return std::nullopt;
    for (const entityState_t& entity : watcher.Entities(*snapshot)) {
      if (entity.number == number) return entity;
    }
    return std::nullopt;
  }

  // Whether a frame of the player wrote the link block, reading both logs meanwhile.
  bool PlayerFeeds(const MumbleTest::LinkObject& link) {
    constexpr int kSliceMsec = 10;
    for (int waited = 0; waited < TestSupport::kEngineTimeoutMsec; waited += 2 * kSliceMsec) {
      if (link.Word(Mumble::kVersionOffset) == Mumble::kLinkVersion) return true;
      player_->WaitForLogAfter(player_->Log().size(), "\n\x01", kSliceMsec);
      engine_->WaitForLogAfter(engine_->Log().size(), "\n\x01", kSliceMsec);
    }
    return false;
  }

  std::unique_ptr<EngineProcess> player_;
};

TEST_F(RemoteServer, APlayerConnectsWalksLeavesAndComesBack) {
  StartServer();
  auto link = std::make_unique<MumbleTest::LinkObject>(Mumble::kLinkSize);
  StartPlayer({"-set", "cl_useMumble", "1", "+connect " + Address()});
  ASSERT_TRUE(WaitForState(0, 8)) << player_->Log();
  EXPECT_EQ(StatesAfter(0), (std::vector<int>{2, 3, 4, 6, 7, 8}));
  EXPECT_TRUE(PlayerLogs(0, "Mumble: Linking to Mumble application okay"));
  EXPECT_TRUE(PlayerFeeds(*link));
  EXPECT_EQ(link->Word(Mumble::kNameOffset), uint32_t('B'));
  EXPECT_EQ(link->Word(Mumble::kNameOffset + 4 * 11), uint32_t('h'));
  ASSERT_TRUE(PlayerLogs(0, "Test game client loaded the level as client 1"));
  const std::string line = StatusLine();
  EXPECT_NE(line.find("127.0.0.1"), std::string::npos) << line;
  EXPECT_NE(line.find("Visitor"), std::string::npos) << line;
  EXPECT_EQ(line.find("CONNECTED"), std::string::npos) << "active: " << line;

  TestClient& watcher = Join("Watcher");
  ASSERT_TRUE(watcher.WaitFor([&] { return PlayerEntity(watcher, 1).has_value(); }));
  const float start = PlayerEntity(watcher, 1)->origin[0];
  player_->Write("+forward\n");
  EXPECT_TRUE(watcher.WaitFor([&] { return PlayerEntity(watcher, 1)->origin[0] > start + 20; }));
  player_->Write("-forward\n");

  // A command the client does not know goes to the server, which has the game answer it.
  player_->Write("say hello from the player\n");
  EXPECT_TRUE(watcher.WaitFor([&] { return watcher.HasServerCommand("Visitor: hello"); }));
  // It reaches the server's own player as a command of a snapshot its cgame module reads.
  EXPECT_TRUE(engine_->WaitForLog("Test game client server command: print \"Visitor: hello"));
  EXPECT_TRUE(engine_->WaitForLog("Test game client print: Visitor: hello from the player"));

  std::size_t offset = player_->Log().size();
  player_->Write("disconnect\n");
  ASSERT_TRUE(WaitForState(offset, 1));
  EXPECT_TRUE(PlayerLogs(offset, "Mumble: Unlinking from Mumble application"));
  EXPECT_TRUE(watcher.WaitFor([&] { return StatusLine().empty(); })) << "the slot is free";

  // Mumble has quit meanwhile: the link fails, the connection goes on.
  link.reset();
  offset = player_->Log().size();
  player_->Write("reconnect\n");
  ASSERT_TRUE(WaitForState(offset, 8));
  EXPECT_EQ(StatesAfter(offset), (std::vector<int>{2, 3, 4, 6, 7, 8}));
  EXPECT_TRUE(PlayerLogs(offset, "Mumble: Linking to Mumble application failed"));

  // A password and a path in the address; Mumble runs again.
  link = std::make_unique<MumbleTest::LinkObject>(Mumble::kLinkSize);
  offset = player_->Log().size();
  player_->Write("connect \"bxq://secret@" + Address() + "/some/path\"\n");
  ASSERT_TRUE(WaitForState(offset, 8));
  EXPECT_TRUE(PlayerLogs(offset, "Mumble: Linking to Mumble application okay"));
  EXPECT_TRUE(PlayerFeeds(*link));
  EXPECT_TRUE(watcher.Faults().empty()) << TestSupport::FaultText(watcher);

  // A server that stops answering: the player leaves on the sixth frame past one second.
  player_->Write("set cl_timeout 1\n");
  offset = player_->Log().size();
  engine_->Signal(SIGSTOP);
  const bool timedOut = player_->WaitForLogAfter(offset, "Server connection timed out.");
  engine_->Signal(SIGCONT);
  ASSERT_TRUE(timedOut);
  EXPECT_TRUE(PlayerInState(1));
  std::optional<std::string> error = player_->QueryCvar("com_errorMessage");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("Server connection timed out."), std::string::npos) << *error;

  offset = player_->Log().size();
  player_->Write("connect nosuch.invalid\n");
  EXPECT_TRUE(player_->WaitForLogAfter(offset, "Bad server address"));
  EXPECT_TRUE(PlayerInState(1));
  EXPECT_TRUE(player_->Running());
}

// A server that refuses the player: its text is the player's error message.
TEST_F(RemoteServer, ARefusalEndsTheConnectionWithTheServersText) {
  StartServer({{"sv_maxclients", "1"}, {"sv_fullmsg", "[err_dialog]The server is full."}});
  StartPlayer({"+connect " + Address()});
  ASSERT_TRUE(PlayerLogs(0, "Server disconnected:")) << player_->Log();
  EXPECT_TRUE(PlayerInState(1));
  std::optional<std::string> error = player_->QueryCvar("com_errorMessage");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("The server is full."), std::string::npos) << *error;
  EXPECT_TRUE(player_->Running());
  player_->Write("quit\n");
  EXPECT_EQ(player_->Wait().status, 0);
}

}  // namespace
