// Real `corvex` processes on loopback for the client's tests: servers on the demo map and players
// without one, each on ports the system chose.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/server/tests/DemoServerTest.h"
#include "engine/tests/EngineProcess.h"

namespace ClientTest {

struct ServerProcess {
  std::unique_ptr<TestSupport::EngineProcess> engine;
  std::string address;  // "127.0.0.1:<port>"
};

// A process's IPv4 port; 0 when it does not tell.
inline int ProcessPort(TestSupport::EngineProcess& engine) {
  std::optional<std::string> port = engine.QueryCvar("net_currentPort");
  return port ? std::atoi(port->c_str()) : 0;
}

// The demo map served with the settings ("-set name value" pairs), its game module a thread.
inline ServerProcess StartServerProcess(const std::vector<std::string>& settings) {
  std::vector<std::string> args = {"-set", "vm.sgame.type", "3", "-set", "fs_basepak", "testgame",
                                   "-set", "net_port",      "0", "-set", "net_port6",  "0"};
  args.insert(args.end(), settings.begin(), settings.end());
  args.push_back("+devmap demo");
  ServerProcess server;
  server.engine =
      std::make_unique<TestSupport::EngineProcess>(TestSupport::EngineProcess::Options{args});
  if (!server.engine->WaitForLog(TestSupport::kDemoMapStarted)) {
    throw std::runtime_error("the server did not start: " + server.engine->Log());
  }
  server.address = "127.0.0.1:" + std::to_string(ProcessPort(*server.engine));
  return server;
}

// A player without a map, with the settings.
inline std::unique_ptr<TestSupport::EngineProcess> StartPlayerProcess(
    const std::vector<std::string>& settings) {
  std::vector<std::string> args = {"-set", "fs_basepak", "testgame",  "-set", "net_port",
                                   "0",    "-set",       "net_port6", "0"};
  args.insert(args.end(), settings.begin(), settings.end());
  return std::make_unique<TestSupport::EngineProcess>(TestSupport::EngineProcess::Options{args});
}

// Waits for text in the log of engine after offset, reading the logs of the others meanwhile: a
// process whose log pipe fills up blocks.
inline bool WaitForLogDraining(TestSupport::EngineProcess& engine, std::size_t offset,
                               const std::string& text,
                               std::initializer_list<TestSupport::EngineProcess*> others,
                               int timeoutMsec = TestSupport::kEngineTimeoutMsec) {
  constexpr int kSliceMsec = 100;
  constexpr int kDrainMsec = 10;
  for (int waited = 0; waited < timeoutMsec;
       waited += kSliceMsec + kDrainMsec * int(others.size())) {
    if (engine.WaitForLogAfter(offset, text, kSliceMsec)) return true;
    for (TestSupport::EngineProcess* other : others) {
      other->WaitForLogAfter(other->Log().size(), "\n\x01", kDrainMsec);
    }
  }
  return false;
}

// The log from offset on, up to and including the first line that holds text; empty when the
// text does not come.
inline std::string LogUntil(TestSupport::EngineProcess& engine, std::size_t offset,
                            const std::string& text,
                            std::initializer_list<TestSupport::EngineProcess*> others = {}) {
  if (!WaitForLogDraining(engine, offset, text, others)) return "";
  const std::size_t at = engine.Log().find(text, offset);
  const std::size_t end = engine.Log().find('\n', at);
  return engine.Log().substr(offset, end == std::string::npos ? std::string::npos : end - offset);
}

}  // namespace ClientTest
