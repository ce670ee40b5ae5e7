// The real executable with a cgame module that breaks the protocol, crashes or exits in the middle
// of a call: each fault is a drop to the menus with a fresh module and the reason as the error
// message, never an exit; one in the module's shutdown is logged and the module still freed.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/server/tests/DemoServerTest.h"
#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::EngineProcess;
using TestSupport::kModuleProcess;
using TestSupport::kModuleThread;

constexpr const char* kModuleStart = "Loading VM module ";

struct Fault {
  const char* kind;   // the misbehaving module's cgame kind
  bool endsProcess;   // crashes or exits: a module process only
  const char* error;  // in the error message after the drop
};

const Fault kFaults[] = {
    {"cgame-crash-level", true, "IPC: Socket closed by remote end"},
    {"cgame-exit-level", true, "IPC: Socket closed by remote end"},
    {"cgame-crash-frame", true, "IPC: Socket closed by remote end"},
    {"cgame-major-level", false, "Bad major game syscall number: 8"},
    {"cgame-garbage-level", false, "IPC: Message with invalid header"},
    {"cgame-minor-frame", false, "Bad CGame QVM syscall minor number: 38"},
    {"cgame-unread-frame", false, "Reader: Unread bytes at end of message"},
    {"cgame-snapshot-frame", false, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum"},
};

std::string TypeName(int type) { return type == kModuleProcess ? "Exe" : "Dll"; }

// A library path of its own with the misbehaving module as the cgame (its directory names its
// kind), the test game's sgame and the demo packages; removed with the object.
class FaultyLibrary {
 public:
  explicit FaultyLibrary(const std::string& kind) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "corvex-cgame-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    path_ = root_ / kind;
    fs::create_directories(path_);
    const fs::path built = CORVEX_BINARY_DIR;
    fs::create_directory_symlink(built / "pkg", path_ / "pkg");
    fs::create_symlink(built / "sgame-native-dll.so", path_ / "sgame-native-dll.so");
    fs::create_symlink(built / "misbehave-native-exe", path_ / "cgame-native-exe");
    fs::create_symlink(built / "misbehave-native-dll.so", path_ / "cgame-native-dll.so");
  }
  ~FaultyLibrary() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FaultyLibrary(const FaultyLibrary&) = delete;
  FaultyLibrary& operator=(const FaultyLibrary&) = delete;

  // The engine on the demo map with this library path and the cgame module of the given type.
  std::unique_ptr<EngineProcess> Start(int type) const {
    return std::make_unique<EngineProcess>(EngineProcess::Options{{"-libpath",
                                                                   path_.string(),
                                                                   "-set",
                                                                   "vm.sgame.type",
                                                                   "3",
                                                                   "-set",
                                                                   "vm.cgame.type",
                                                                   std::to_string(type),
                                                                   "-set",
                                                                   "fs_basepak",
                                                                   "testgame",
                                                                   "-set",
                                                                   "net_port",
                                                                   "0",
                                                                   "-set",
                                                                   "net_port6",
                                                                   "0",
                                                                   "-set",
                                                                   "logs.level.client.connection",
                                                                   "debug",
                                                                   "+devmap demo"}});
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path path_;
};

bool Skipped(int type) { return type == kModuleProcess && !TestSupport::ModuleProcessesRun(); }

class CGameModuleFaults : public ::testing::TestWithParam<std::tuple<Fault, int>> {};

TEST_P(CGameModuleFaults, DropToTheMenusWithAFreshModule) {
  const auto& [fault, type] = GetParam();
  if (Skipped(type)) GTEST_SKIP() << "no module process under user-mode emulation";
  const FaultyLibrary library(fault.kind);
  std::unique_ptr<EngineProcess> engine = library.Start(type);
  ASSERT_TRUE(engine->WaitForLog("Connection state 6")) << engine->Log();
  ASSERT_TRUE(engine->WaitForLog("Connection state 1")) << engine->Log();
  const std::size_t drop = engine->Log().rfind("Connection state 1");
  ASSERT_TRUE(engine->WaitForLogAfter(drop, kModuleStart)) << "a fresh module for the menus";
  std::optional<std::string> error = engine->QueryCvar("com_errorMessage");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find(fault.error), std::string::npos) << *error;
  EXPECT_EQ(engine->Log().find("Connection state 8"), std::string::npos) << engine->Log();
  engine->Write("echo still-running\nquit\n");
  TestSupport::EngineResult result = engine->Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("\nstill-running"), std::string::npos) << result.err;
}

std::string FaultName(const ::testing::TestParamInfo<std::tuple<Fault, int>>& info) {
  std::string name = std::get<0>(info.param).kind + TypeName(std::get<1>(info.param));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// A fault that ends its process would end the engine's with it: only as a module process.
std::vector<std::tuple<Fault, int>> FaultCases() {
  std::vector<std::tuple<Fault, int>> cases;
  for (const Fault& fault : kFaults) {
    cases.emplace_back(fault, kModuleProcess);
    if (!fault.endsProcess) cases.emplace_back(fault, kModuleThread);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CGameModuleFaults, ::testing::ValuesIn(FaultCases()), FaultName);

// A module that fails in its shutdown message: logged, freed, and the client goes on.
class CGameShutdownFaults : public ::testing::TestWithParam<std::tuple<const char*, int>> {};

TEST_P(CGameShutdownFaults, AreLoggedAndTheModuleIsStillFreed) {
  const auto& [kind, type] = GetParam();
  if (Skipped(type)) GTEST_SKIP() << "no module process under user-mode emulation";
  const FaultyLibrary library(kind);
  std::unique_ptr<EngineProcess> engine = library.Start(type);
  // The menu module's shutdown at the level's start fails; the level's own module plays.
  ASSERT_TRUE(engine->WaitForLog("Connection state 8")) << engine->Log();
  EXPECT_NE(engine->Log().find("Error during cgame shutdown: "), std::string::npos)
      << engine->Log();
  std::size_t offset = engine->Log().size();
  engine->Write("disconnect\n");
  ASSERT_TRUE(engine->WaitForLogAfter(offset, "Error during cgame shutdown: "));
  ASSERT_TRUE(engine->WaitForLogAfter(offset, kModuleStart)) << "a fresh module for the menus";
  // The quit's failing shutdown is the third drop in a row: closer than 100 ms to the one before,
  // the engine would take them for a drop loop, which is fatal.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  engine->Write("echo still-running\nquit\n");
  TestSupport::EngineResult result = engine->Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("\nstill-running"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Error while freeing cgame"), std::string::npos) << result.err;
}

std::string ShutdownFaultName(const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
  std::string name = std::string(std::get<0>(info.param)) + TypeName(std::get<1>(info.param));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Kinds, CGameShutdownFaults,
                         ::testing::Values(std::make_tuple("cgame-crash-shutdown", kModuleProcess),
                                           std::make_tuple("cgame-major-shutdown", kModuleProcess),
                                           std::make_tuple("cgame-major-shutdown", kModuleThread)),
                         ShutdownFaultName);

}  // namespace
