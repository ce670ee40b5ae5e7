// The remote console of a player process against a real server on loopback: each level runs its
// command and logs the server's answers, discovery raises the level, and requests without a
// password or a destination are refused before anything is sent.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/client/tests/ServerProcesses.h"

namespace {

using ClientTest::ServerProcess;
using TestSupport::EngineProcess;

constexpr const char* kPassword = "s3cret";
// Well above the server's least time between two remote commands (180 ms), also under load.
constexpr int kRequestSpacingMsec = 600;

class RconProcesses : public ::testing::Test {
 protected:
  RconProcesses()
      : server_(ClientTest::StartServerProcess({"-set", "rcon.server.password", kPassword, "-set",
                                                "logs.level.server.net", "notice"})) {}

  void StartPlayer(const std::string& destination, const std::string& password) {
    player_ = ClientTest::StartPlayerProcess(
        {"-set", "rcon.client.destination", destination, "-set", "rcon.client.password", password});
  }

  // Waits out the server's spacing of remote commands, which drops a request that comes sooner.
  void Pause() {
    ClientTest::WaitForLogDraining(*player_, player_->Log().size(), "\n\x01",
                                   {server_.engine.get()}, kRequestSpacingMsec);
  }

  // Runs the line on the player and waits for the line the server's answer prints.
  bool Answered(const std::string& command, const std::string& answer) {
    Pause();
    const std::size_t offset = player_->Log().size();
    player_->Write(command + "\n");
    return ClientTest::WaitForLogDraining(*player_, offset, answer, {server_.engine.get()});
  }

  ServerProcess server_;
  std::unique_ptr<EngineProcess> player_;
};

TEST_F(RconProcesses, EachLevelRunsTheCommandAndLogsTheAnswer) {
  StartPlayer(server_.address, kPassword);
  for (const char* level : {"0", "1", "2"}) {
    SCOPED_TRACE(level);
    player_->Write(std::string("set rcon.client.secure ") + level + "\n");
    EXPECT_TRUE(Answered(std::string("rcon echo level") + level, std::string("level") + level))
        << player_->Log();
  }
  // Two challenged requests are served in the order they were made.
  Pause();
  const std::size_t offset = player_->Log().size();
  player_->Write("rcon echo first\n");
  Pause();
  player_->Write("rcon echo second\n");
  ASSERT_TRUE(ClientTest::WaitForLogDraining(*player_, offset, "second", {server_.engine.get()}))
      << player_->Log();
  const std::size_t first = player_->Log().find("first", offset);
  EXPECT_NE(first, std::string::npos);
  EXPECT_LT(first, player_->Log().find("second", offset));
}

TEST_F(RconProcesses, DiscoveryRaisesTheLevelToTheServers) {
  server_.engine->Write("set rcon.server.secure 2\n");
  StartPlayer(server_.address, kPassword);
  EXPECT_EQ(player_->QueryCvar("rcon.client.secure"), "0");
  // The server refuses the clear request.
  Pause();
  player_->Write("rcon echo weak\n");
  EXPECT_TRUE(server_.engine->WaitForLog("Weak security")) << server_.engine->Log();
  Pause();
  player_->Write("rconDiscover\n");
  for (int attempt = 0; attempt < 100 && player_->QueryCvar("rcon.client.secure") != "2";
       ++attempt) {
    server_.engine->WaitForLogAfter(server_.engine->Log().size(), "\n\x01", 20);
  }
  EXPECT_EQ(player_->QueryCvar("rcon.client.secure"), "2");
  EXPECT_TRUE(Answered("rcon echo strong", "strong")) << player_->Log();
}

TEST_F(RconProcesses, NoticesForAMissingPasswordOrDestination) {
  const struct {
    std::string destination;
    std::string password;
    std::string command;
    std::string notice;
  } cases[] = {
      {server_.address, "", "rcon status",
       "You must set 'rcon.client.password' before issuing an rcon command."},
      {"", kPassword, "rcon status",
       "Connect to a server or set the 'rcon.client.destination' cvar to issue rcon commands"},
      {"", kPassword, "rconDiscover",
       "Connect to a server or set the 'rcon.client.destination' cvar to discover rcon settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notice);
    StartPlayer(c.destination, c.password);
    const std::size_t offset = player_->Log().size();
    player_->Write(c.command + "\n");
    EXPECT_TRUE(ClientTest::WaitForLogDraining(*player_, offset, c.notice, {server_.engine.get()}))
        << player_->Log();
  }
  // Nothing reached the server.
  server_.engine->Write("echo end-of-test\n");
  ASSERT_TRUE(server_.engine->WaitForLog("end-of-test"));
  EXPECT_EQ(server_.engine->Log().find("Rcon from"), std::string::npos) << server_.engine->Log();
}

}  // namespace
