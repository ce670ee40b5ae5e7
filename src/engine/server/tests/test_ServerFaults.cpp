// What the real executable must live through while it runs the demo map: datagrams too short
// for any header, user commands at the limits of their fields, and a module that dies or hangs
// while a client plays. Each ends at most the game, never the engine.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/server/tests/DemoServerTest.h"

namespace {

using TestSupport::FaultText;
using TestSupport::kDemoMapStarted;
using TestSupport::kModuleProcess;
using TestSupport::kModuleThread;
using TestSupport::ModuleProcessesRun;
using TestSupport::TestClient;

class ServerFaults : public TestSupport::DemoServerTest {
 protected:
  // The engine still runs: its server (when one runs) answers a query, its console a command, and
  // it quits cleanly.
  void ExpectEngineRunsOn(TestClient* client) {
    if (client != nullptr) {
      EXPECT_TRUE(client->GetInfo("alive").has_value());
    }
    engine_->Write("echo still-running\n");
    EXPECT_TRUE(engine_->WaitForLog("\nstill-running"));
    engine_->Write("quit\n");
    TestSupport::EngineResult result = engine_->Wait();
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.status, 0) << result.err;
  }
};

TEST_F(ServerFaults, EmptyAndOneByteDatagramsAreIgnored) {
  // Without a map the packets go to the client side; with one, to the listen server.
  for (bool startMap : {false, true}) {
    SCOPED_TRACE(startMap ? "listen server" : "no map");
    StartEngine(kModuleThread, {}, startMap);
    if (HasFatalFailure()) return;
    TestClient& sender = NewClient();
    for (const std::string& datagram :
         {std::string(), std::string(1, '\0'), std::string(1, '\xff'), std::string(3, '\xff')}) {
      sender.SendDatagram(datagram);
    }
    ExpectEngineRunsOn(startMap ? &sender : nullptr);
    clients_.clear();
  }
}

class HostileClients : public ServerFaults, public ::testing::WithParamInterface<int> {};

TEST_P(HostileClients, CommandTimesAtTheEndsOfTheirRangeKeepTheGame) {
  if (GetParam() == kModuleProcess && !ModuleProcessesRun()) GTEST_SKIP() << "emulated";
  StartEngine(GetParam());
  if (HasFatalFailure()) return;
  TestClient& client = NewClient();
  ASSERT_EQ(client.Connect({{"name", "Clockless"}}).outcome, TestClient::ConnectOutcome::Accepted);
  // Its first move message: it enters the world at the lowest time, then moves across the whole
  // range in one step.
  client.SetMovement(127, 0);
  client.SendUserCommandTimes({INT_MIN, INT_MIN + 1, INT_MAX});
  // On failure the log of the engine's exit below tells why.
  EXPECT_TRUE(
      client.WaitFor([&] { return client.ConnectionState() == TestClient::State::Active; }));
  int snapshots = client.DeltaSnapshots();
  EXPECT_TRUE(client.WaitFor([&] { return client.DeltaSnapshots() >= snapshots + 10; }));
  EXPECT_FALSE(client.HasServerCommand("disconnect"));
  EXPECT_TRUE(client.Faults().empty()) << FaultText(client);
  ExpectEngineRunsOn(&client);
}

TEST_P(HostileClients, NamesAndChatAreCleanedAndCutInThePrints) {
  if (GetParam() == kModuleProcess && !ModuleProcessesRun()) GTEST_SKIP() << "emulated";
  StartEngine(GetParam());
  if (HasFatalFailure()) return;
  TestClient& reader = Join("Reader");
  // Whole, such a name would not fit the print that announces it.
  const std::string name = "Lo\"ng" + std::string(900, 'n');
  TestClient& writer = Join(name);
  const std::string shownName = "Long" + std::string(60, 'n');
  EXPECT_TRUE(TestClient::WaitFor({&reader, &writer}, [&] {
    return reader.HasServerCommand(shownName + " entered the game");
  }));
  EXPECT_FALSE(reader.HasServerCommand(shownName + "n"));

  // Quotes and line ends would end the print's argument or line early; a character is never cut.
  writer.SendCommand("say he said \"hi\"\nquit");
  EXPECT_TRUE(TestClient::WaitFor({&reader, &writer}, [&] {
    return reader.HasServerCommand("print \"" + shownName + ": he said hiquit\n\"");
  }));
  writer.SendCommand("say " + std::string(255, 'x') + "\u00e9");
  EXPECT_TRUE(TestClient::WaitFor({&reader, &writer}, [&] {
    return reader.HasServerCommand(": " + std::string(255, 'x') + "\n\"");
  }));

  engine_->Write("kick 99999999999999999999\n");
  EXPECT_TRUE(engine_->WaitForLog("usage: kick <client number>"));
  EXPECT_TRUE(reader.Faults().empty()) << FaultText(reader);
  ExpectEngineRunsOn(&reader);
}

INSTANTIATE_TEST_SUITE_P(NativeExeAndDll, HostileClients,
                         ::testing::Values(kModuleProcess, kModuleThread));

// The module process of the engine: its child running the test game's server module.
pid_t ModuleProcess(pid_t engine) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ..."; the name may hold blanks.
    std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    pid_t parent = -1;
    if (sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2 || parent != engine)
      continue;
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe.filename() == "sgame-native-exe") return std::stoi(entry.path().filename());
  }
  return -1;
}

// A module process that is killed, or stopped so that it never answers: the client is told why
// the game ended, and the engine starts the next map.
TEST_F(ServerFaults, AModuleThatDiesOrHangsEndsOnlyTheGame) {
  if (!ModuleProcessesRun()) GTEST_SKIP() << "emulated";
  struct Case {
    int signal;
    const char* reason;
  } cases[] = {
      {SIGKILL, "Server crashed: IPC: "},
      {SIGSTOP, "Server crashed: IPC: Timed out while waiting for VM message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    StartEngine(kModuleProcess);
    if (HasFatalFailure()) return;
    TestClient& player = Join("Player");
    pid_t module = ModuleProcess(engine_->Pid());
    ASSERT_GT(module, 0);
    std::size_t logged = engine_->Log().size();
    ASSERT_EQ(kill(module, c.signal), 0);

    EXPECT_TRUE(player.WaitFor([&] { return player.HasServerCommand("disconnect"); }));
    EXPECT_TRUE(player.HasServerCommand(std::string("print \"") + c.reason))
        << engine_->Log().substr(logged);
    EXPECT_TRUE(player.Faults().empty()) << FaultText(player);
    EXPECT_TRUE(engine_->WaitForLogAfter(logged, "\n---------------------------\n"));
    // Reported once: a module that does not answer is not called again (nor waited for again).
    std::string failure = engine_->Log().substr(logged);
    EXPECT_EQ(failure.find("Error during sgame shutdown"), std::string::npos) << failure;

    logged = engine_->Log().size();
    engine_->Write("devmap demo\n");
    ASSERT_TRUE(engine_->WaitForLogAfter(logged, kDemoMapStarted));
    FindServer();
    ExpectEngineRunsOn(&Join("Next"));
    clients_.clear();
  }
}

}  // namespace
