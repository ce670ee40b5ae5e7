// Tests of the real executable running a listen server on the demo map, with protocol clients of
// their own that talk to it over UDP on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/server/tests/TestClient.h"
#include "engine/tests/EngineProcess.h"

namespace TestSupport {

// Logged by the test game once its map is up.
constexpr const char* kDemoMapStarted = "Test game started with";
constexpr int kModuleProcess = 2;
constexpr int kModuleThread = 3;

// Under user-mode emulation the engine cannot start an ARM module process by itself.
inline bool ModuleProcessesRun() { return std::string(CORVEX_EMULATOR).empty(); }

inline std::string FaultText(const TestClient& client) {
  std::string text;
  for (const std::string& fault : client.Faults()) text += fault + "\n";
  return text;
}

class DemoServerTest : public ::testing::Test {
 protected:
  using Settings = std::vector<std::pair<std::string, std::string>>;

  // The engine with the test game's module of the given type, listening on ports of its own; on
  // the demo map unless startMap is false, with cheats on: the engine's own player runs a native
  // cgame module, whose type a game without cheats resets.
  void StartEngine(int moduleType, const Settings& settings = {}, bool startMap = true) {
    std::vector<std::string> args = {"-set", "vm.sgame.type", std::to_string(moduleType),
                                     "-set", "fs_basepak",    "testgame",
                                     "-set", "net_port",      "0",
                                     "-set", "net_port6",     "0"};
    for (const auto& [name, value] : settings) args.insert(args.end(), {"-set", name, value});
    if (startMap) args.push_back("+devmap demo");
    engine_ = std::make_unique<EngineProcess>(EngineProcess::Options{args});
    if (startMap) {
      ASSERT_TRUE(engine_->WaitForLog(kDemoMapStarted));
    }
    FindServer();
  }

  // The port the sockets are bound to now, whatever the system chose.
  void FindServer() {
    std::optional<std::string> port = engine_->QueryCvar("net_currentPort");
    ASSERT_TRUE(port.has_value());
    ASSERT_EQ(NET_StringToAdr(("127.0.0.1:" + *port).c_str(), &server_, NA_IP), 1);
  }

  TestClient& NewClient() {
    std::unique_ptr<TestClient> client = TestClient::Create({TestClient::Transport::Udp, server_});
    if (client == nullptr) throw std::runtime_error("no UDP socket for the test client");
    clients_.push_back(std::move(client));
    return *clients_.back();
  }

  // A client that connected and received its first snapshot.
  TestClient& Join(const std::string& name, InfoMap userinfo = {}) {
    TestClient& client = NewClient();
    userinfo["name"] = name;
    TestClient::ConnectResult result = client.Connect(userinfo);
    EXPECT_EQ(result.outcome, TestClient::ConnectOutcome::Accepted)
        << name << ": " << result.refusal;
    EXPECT_TRUE(client.WaitFor([&] {
      return client.ConnectionState() == TestClient::State::Active;
    })) << name
        << " got no snapshot";
    return client;
  }

  std::unique_ptr<EngineProcess> engine_;
  netadr_t server_ = {};
  std::vector<std::unique_ptr<TestClient>> clients_;
};

}  // namespace TestSupport
