// Clients over real UDP against the real executable running a listen server on the demo map:
// admission, the gamestate, user commands, delta-coded snapshots, pacing, commands both ways,
// zombies, time-outs, queries and the goodbye at shutdown.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/Format.h"
#include "engine/core/System.h"
#include "engine/server/tests/DemoServerTest.h"

namespace {

using TestSupport::FaultText;
using TestSupport::TestClient;

constexpr int kFirstMapEntity = 64;
// The engine that serves the map joins it as its local player first.
constexpr int kFirstFreeSlot = 1;
constexpr const char* kLocalPlayer = "\"UnnamedPlayer\"";
constexpr int kPlayerStateClientNumOffset = 84;
constexpr int kRateDelayedFlag = 1;

// What a client at the spawn point in room A sees of the demo map's entities: the player start
// (64) and the health (66) in A, the door (67) between A and B, B's light (65) while the door is
// open, and never the armour (68) in C, which A's PVS does not reach.
const std::set<int> kSeenFromSpawn = {64, 65, 66, 67};
const std::set<int> kSeenFromSpawnDoorClosed = {64, 66, 67};

std::set<int> MapEntitiesSeen(const TestClient& client) {
  std::set<int> seen;
  const TestSupport::ClientSnapshot* snapshot = client.LatestSnapshot();
  if (snapshot == nullptr) return seen;
  for (const entityState_t& entity : client.Entities(*snapshot)) {
    if (entity.number >= kFirstMapEntity) seen.insert(entity.number);
  }
  return seen;
}

// The area mask marks the areas the client sees with a clear bit; the demo map's rooms A and B
// are areas 0 and 1.
bool AreaVisible(const TestClient& client, int area) {
  const TestSupport::ClientSnapshot* snapshot = client.LatestSnapshot();
  return area / 8 < snapshot->areabytes && (snapshot->areamask[area / 8] & (1 << (area % 8))) == 0;
}

int32_t PlayerStateInt(const playerState_t& ps, int offset) {
  int32_t value;
  std::memcpy(&value, ps.bytes + offset, sizeof(value));
  return value;
}

float PlayerOriginX(const TestClient& client) {
  float x;
  std::memcpy(&x, client.LatestSnapshot()->ps.bytes, sizeof(x));
  return x;
}

// Intervals of server time between the snapshots of the log from index first on.
std::vector<int> SnapshotIntervals(const TestClient& client, std::size_t first) {
  std::vector<int> intervals;
  const auto& log = client.SnapshotLog();
  for (std::size_t i = first + 1; i < log.size(); ++i) {
    intervals.push_back(log[i].serverTime - log[i - 1].serverTime);
  }
  return intervals;
}

class ClientConnection : public TestSupport::DemoServerTest,
                         public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    if (GetParam() == TestSupport::kModuleProcess && !TestSupport::ModuleProcessesRun()) {
      GTEST_SKIP() << "a native module process cannot be started under user-mode emulation";
    }
  }

  void StartServer(const Settings& settings = {}) { StartEngine(GetParam(), settings); }
};

TEST_P(ClientConnection, AClientConnectsPlaysAndIsSentDeltaSnapshots) {
  StartServer();
  TestClient& client = NewClient();
  std::optional<std::string> challenge = client.RequestChallenge();
  ASSERT_TRUE(challenge.has_value());
  EXPECT_EQ(challenge->size(), 16u);
  TestClient::ConnectResult result = client.Connect({{"name", "Alice"}});
  ASSERT_EQ(result.outcome, TestClient::ConnectOutcome::Accepted) << result.refusal;

  ASSERT_TRUE(client.WaitFor([&] { return client.Gamestates() == 1; }));
  // The engine's own player holds slot 0.
  EXPECT_EQ(client.ClientNum(), kFirstFreeSlot);
  EXPECT_NE(client.Configstring(0).find("\\mapname\\demo"), std::string::npos);
  EXPECT_NE(client.ServerId(), 0) << client.Configstring(1);
  EXPECT_EQ(client.Configstring(2), "testgame");
  EXPECT_EQ(client.Baseline(kFirstMapEntity).number, kFirstMapEntity);
  EXPECT_FLOAT_EQ(client.Baseline(kFirstMapEntity).origin[0], -144.0f);

  // Its first user command puts it in the game; from then on snapshots come delta-coded.
  ASSERT_TRUE(client.WaitFor([&] { return client.DeltaSnapshots() >= 10; }));
  const TestSupport::ClientSnapshot* snapshot = client.LatestSnapshot();
  EXPECT_EQ(PlayerStateInt(snapshot->ps, kPlayerStateClientNumOffset), client.ClientNum());
  EXPECT_FLOAT_EQ(PlayerOriginX(client), -144.0f) << "spawned at the player start";
  EXPECT_EQ(MapEntitiesSeen(client), kSeenFromSpawn);
  EXPECT_TRUE(AreaVisible(client, 0));
  EXPECT_TRUE(AreaVisible(client, 1));

  engine_->Write("door close\n");
  EXPECT_TRUE(client.WaitFor([&] { return MapEntitiesSeen(client) == kSeenFromSpawnDoorClosed; }));
  EXPECT_TRUE(AreaVisible(client, 0));
  EXPECT_FALSE(AreaVisible(client, 1));
  engine_->Write("door open\n");
  EXPECT_TRUE(client.WaitFor([&] { return MapEntitiesSeen(client) == kSeenFromSpawn; }));

  client.SetMovement(127, 0);
  EXPECT_TRUE(client.WaitFor([&] { return PlayerOriginX(client) > -134.0f; })) << "walks forward";
  client.SetMovement(0, 0);
  EXPECT_TRUE(client.Faults().empty()) << FaultText(client);

  std::size_t before = client.ServerCommands().size();
  engine_->Write("quit\n");
  EXPECT_TRUE(client.WaitFor([&] { return client.HasServerCommand("disconnect"); }));
  const std::vector<std::string>& commands = client.ServerCommands();
  EXPECT_TRUE(std::any_of(commands.begin() + std::ptrdiff_t(before), commands.end(),
                          [](const std::string& text) { return text.rfind("print ", 0) == 0; }));
  TestSupport::EngineResult exit = engine_->Wait();
  EXPECT_EQ(exit.status, 0) << exit.err;
}

TEST_P(ClientConnection, SnapsAndRateInTheUserinfoPaceTheSnapshots) {
  // Otherwise a client on the LAN is sent a message every server frame.
  StartServer({{"sv_lanForceRate", "0"}});
  TestClient& client = Join("Pacer", {{"snaps", "10"}, {"rate", "25000"}});
  std::size_t first = client.SnapshotLog().size();
  ASSERT_TRUE(client.WaitFor([&] { return client.SnapshotLog().size() >= first + 8; }));
  for (int interval : SnapshotIntervals(client, first)) EXPECT_GE(interval, 100);

  auto change = [&](const InfoMap& userinfo) {
    int number = client.SendUserinfo(userinfo);
    ASSERT_TRUE(client.WaitFor([&] { return client.CommandAcknowledged(number); }));
    // The send time already set still follows the old settings.
    std::size_t settled = client.SnapshotLog().size() + 2;
    ASSERT_TRUE(client.WaitFor([&] { return client.SnapshotLog().size() >= settled + 8; }));
    first = settled;
  };
  change({{"name", "Pacer"}, {"snaps", "40"}, {"rate", "25000"}});
  std::vector<int> intervals = SnapshotIntervals(client, first);
  EXPECT_LT(*std::min_element(intervals.begin(), intervals.end()), 100);
  for (std::size_t i = first; i < client.SnapshotLog().size(); ++i) {
    EXPECT_EQ(client.SnapshotLog()[i].snapFlags & kRateDelayedFlag, 0);
  }

  // At 1000 bytes a second every message holds the link for its size plus 48 ms of header.
  change({{"name", "Pacer"}, {"snaps", "40"}, {"rate", "1000"}});
  for (int interval : SnapshotIntervals(client, first)) EXPECT_GT(interval, 48);
  for (std::size_t i = first; i < client.SnapshotLog().size(); ++i) {
    EXPECT_EQ(client.SnapshotLog()[i].snapFlags & kRateDelayedFlag, kRateDelayedFlag);
  }
  EXPECT_TRUE(client.Faults().empty()) << FaultText(client);
}

TEST_P(ClientConnection, UserinfoChangesAndChatReachTheServerAndTheOthers) {
  StartServer();
  TestClient& alice = Join("Alice");
  TestClient& bob = Join("Bob");
  EXPECT_NE(alice.ClientNum(), bob.ClientNum());

  int number = alice.SendUserinfo({{"name", "AliceRenamed"}});
  ASSERT_TRUE(
      TestClient::WaitFor({&alice, &bob}, [&] { return alice.CommandAcknowledged(number); }));
  engine_->Write("status\n");
  EXPECT_TRUE(engine_->WaitForLog("AliceRenamed"));

  alice.SendCommand("say hello");
  EXPECT_TRUE(TestClient::WaitFor({&alice, &bob},
                                  [&] { return bob.HasServerCommand("AliceRenamed: hello"); }));
  EXPECT_TRUE(alice.Faults().empty()) << FaultText(alice);
  EXPECT_TRUE(bob.Faults().empty()) << FaultText(bob);
}

TEST_P(ClientConnection, SeveralClientsPlayAtOnceAndQueriesAreAnswered) {
  StartServer();
  TestClient& one = Join("One");
  TestClient& two = Join("Two");
  TestClient& three = Join("Three");
  EXPECT_EQ((std::set<int>{one.ClientNum(), two.ClientNum(), three.ClientNum()}),
            (std::set<int>{1, 2, 3}));
  int start[3] = {one.DeltaSnapshots(), two.DeltaSnapshots(), three.DeltaSnapshots()};
  EXPECT_TRUE(TestClient::WaitFor({&one, &two, &three}, [&] {
    return one.DeltaSnapshots() >= start[0] + 5 && two.DeltaSnapshots() >= start[1] + 5 &&
           three.DeltaSnapshots() >= start[2] + 5;
  }));

  std::optional<TestSupport::StatusReply> status = one.GetStatus("xyz");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->info["challenge"], "xyz");
  EXPECT_EQ(status->info["mapname"], "demo");
  ASSERT_EQ(status->players.size(), 4u);
  for (const char* name : {kLocalPlayer, "\"One\"", "\"Two\"", "\"Three\""}) {
    EXPECT_TRUE(
        std::any_of(status->players.begin(), status->players.end(),
                    [&](const std::string& line) { return line.find(name) != std::string::npos; }))
        << name;
  }

  std::optional<InfoMap> info = two.GetInfo("abc");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ((*info)["challenge"], "abc");
  EXPECT_EQ((*info)["clients"], "4");
  EXPECT_EQ((*info)["protocol"], "86");
  EXPECT_EQ((*info)["mapname"], "demo");
  EXPECT_EQ((*info)["hostname"], "Test game server");
  EXPECT_TRUE(three.Ping());
  for (TestClient* client : {&one, &two, &three}) {
    EXPECT_TRUE(client->Faults().empty()) << FaultText(*client);
  }
}

// The server's clock moves in server frames: when a packet arrives it may stand behind the wall
// clock by the engine's longest frame, and the engine's own player renders its view in software,
// slowly under load. Half a second still tells a 2 s time from any shorter one.
constexpr int kServerClockLagMsec = 500;

TEST_P(ClientConnection, ADisconnectedClientIsAZombieUntilTheZombieTime) {
  // One slot for the engine's own player, one to wait for.
  StartServer({{"sv_maxclients", "2"}});
  TestClient& leaver = Join("Leaver");
  TestClient& waiting = NewClient();
  TestClient::ConnectResult result = waiting.Connect({{"name", "Waiting"}});
  EXPECT_EQ(result.outcome, TestClient::ConnectOutcome::Refused);
  EXPECT_EQ(result.refusal, "Server is full.");

  int disconnected = Sys::Milliseconds();
  leaver.Disconnect();
  // The zombie is still sent its goodbye.
  EXPECT_TRUE(leaver.WaitFor([&] { return leaver.HasServerCommand("disconnect"); }));
  engine_->Write("status\n");
  EXPECT_TRUE(
      engine_->WaitForLog(Str::Format("%10s %-22s %-6i", "ZOMBIE", "127.0.0.1", leaver.Qport())));

  int refusals = 0;
  while (waiting.Connect({{"name", "Waiting"}}).outcome == TestClient::ConnectOutcome::Refused &&
         Sys::Milliseconds() - disconnected < TestSupport::kClientWaitMsec) {
    ++refusals;
    TestClient::RunFor({&waiting}, 200);
  }
  EXPECT_EQ(waiting.ConnectionState(), TestClient::State::Connected);
  EXPECT_GT(refusals, 0) << "the zombie kept its slot";
  // Nothing is accepted from a zombie, so the time runs from the disconnect, on the server's
  // clock.
  EXPECT_GE(Sys::Milliseconds() - disconnected, 2000 - kServerClockLagMsec);
}

TEST_P(ClientConnection, ASilentClientTimesOut) {
  StartServer({{"sv_timeout", "2"}});
  TestClient& quiet = Join("Quiet");
  TestClient& watcher = Join("Watcher");
  int silentSince = Sys::Milliseconds();
  quiet.GoSilent();
  EXPECT_TRUE(TestClient::WaitFor({&quiet, &watcher},
                                  [&] { return watcher.HasServerCommand("timed out"); }));
  // The server measures the silence on its own clock.
  EXPECT_GE(Sys::Milliseconds() - silentSince, 2000 - kServerClockLagMsec);
  std::optional<TestSupport::StatusReply> status = watcher.GetStatus();
  ASSERT_TRUE(status.has_value());
  ASSERT_EQ(status->players.size(), 2u) << "the slot is free at once";
  for (const std::string& player : status->players) {
    EXPECT_EQ(player.find("\"Quiet\""), std::string::npos) << player;
  }
}

TEST_P(ClientConnection, ShuttingTheServerDownSaysGoodbyeToEveryClient) {
  StartServer();
  TestClient& first = Join("First");
  TestClient& second = Join("Second");
  engine_->Write("set sv_killserver 1\n");
  EXPECT_TRUE(TestClient::WaitFor({&first, &second}, [&] {
    return first.HasServerCommand("disconnect") && second.HasServerCommand("disconnect");
  }));
  for (TestClient* client : {&first, &second}) {
    EXPECT_TRUE(client->HasServerCommand("print \"Server was killed.\""));
  }
}

TEST_P(ClientConnection, AWrongProtocolOrAMissingChallengeIsRefused) {
  StartServer();
  TestClient& client = NewClient();
  TestClient::ConnectResult result = client.Connect({{"name", "Old"}, {"protocol", "85"}});
  EXPECT_EQ(result.outcome, TestClient::ConnectOutcome::Refused);
  EXPECT_EQ(result.refusal, "Server uses protocol version 86 (yours is 85).");

  for (const InfoMap& userinfo : {InfoMap{{"name", "None"}, {"protocol", "86"}, {"qport", "7"}},
                                  InfoMap{{"name", "Made-up"},
                                          {"protocol", "86"},
                                          {"qport", "7"},
                                          {"challenge", "0123456789abcdef"}}}) {
    client.SendConnect(userinfo);
    EXPECT_EQ(client.WaitForOutOfBand("print\n"),
              "print\n[err_dialog]No or bad challenge for address.")
        << userinfo.at("name");
  }
  EXPECT_EQ(client.ConnectionState(), TestClient::State::Disconnected);
}

INSTANTIATE_TEST_SUITE_P(NativeExeAndDll, ClientConnection,
                         ::testing::Values(TestSupport::kModuleProcess,
                                           TestSupport::kModuleThread));

}  // namespace
