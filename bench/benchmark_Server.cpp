// The listen server over a large generated map with the test game's sgame: the time of "map" from
// a stopped server to a running one, and one server frame with the map's entities and bots.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LargeGridMap.h"
#include "MapDescription.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/core/Log.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"

namespace {

constexpr const char* kMapName = "grid";
using Bench::kCell;
using Bench::kRoomSize;
using Bench::kRoomsPerSide;
constexpr int kFramesPerSecond = 20;
constexpr int kFrameMsec = 1000 / kFramesPerSecond;
// Bots take slots from 1 on; slot 0 stays for humans.
constexpr const char* kMaxClients = "64";

std::string LargeMap() {
  return MapWriter::WriteBsp(Bench::LargeGridMap());
}

// A light and an item in every room, and the start in the first.
std::string LargeEntityText() {
  std::string text =
      "{ \"classname\" \"worldspawn\" }\n"
      "{ \"classname\" \"info_player_start\" \"origin\" \"96 96 24\" }\n";
  for (int j = 0; j < kRoomsPerSide; j++) {
    for (int i = 0; i < kRoomsPerSide; i++) {
      const int x = int(i * kCell + kRoomSize / 2);
      const int y = int(j * kCell + kRoomSize / 2);
      text += "{ \"classname\" \"light\" \"origin\" \"" + std::to_string(x) + " " +
              std::to_string(y) + " 96\" }\n";
      text += "{ \"classname\" \"item\" \"origin\" \"" + std::to_string(x + 32) + " " +
              std::to_string(y) + " 16\" }\n";
    }
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// A temporary home and package path with a base package and "map-grid"; the modules are taken
// from the build directory, which is the lib path.
class Environment {
 public:
  Environment() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
    const std::string paks = root_ + "/paks";
    WriteFile(paks + "/brindlemarch_0.55.2.cvkdir/default.cfg", "");
    const std::string map = paks + "/map-" + kMapName + "_1.0.cvkdir/maps/" + kMapName;
    WriteFile(map + ".bsp", LargeMap());
    WriteFile(map + ".ent", LargeEntityText());
    std::filesystem::create_directories(root_ + "/home");
    Log::RegisterTarget(Log::TTY, nullptr);
    FS::Initialize(root_ + "/home", CORVEX_BINARY_DIR, {paks});
    SV_Init();
    Cvar::SetValue("net_port", "0");
    Cvar::SetValue("net_port6", "0");
    Cvar_Set("sv_maxclients", kMaxClients);
    Cvar_Set("sv_fps", std::to_string(kFramesPerSecond).c_str());
  }
  ~Environment() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  std::string root_;
};

void EnsureEnvironment() { static Environment environment; }

void Run(const std::string& command) {
  com_frameTime++;
  Cmd::ExecuteCommandLine(command, false);
}

bool StartMap(benchmark::State& state) {
  Run(std::string("map ") + kMapName);
  if (SV_Running()) return true;
  state.SkipWithError("the map did not start");
  return false;
}

// Arguments: the module type (2 a child process, 3 a library on a thread).
void BM_MapStart(benchmark::State& state) {
  EnsureEnvironment();
  Cvar::SetValue("vm.sgame.type", std::to_string(state.range(0)));
  for (auto _ : state) {
    if (!StartMap(state)) break;
    state.PauseTiming();
    state.counters["entities"] = sv.num_entities;
    SV_Shutdown("benchmark over");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_MapStart)->ArgName("type")->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// Arguments: the module type and the number of bots.
void BM_ServerFrame(benchmark::State& state) {
  EnsureEnvironment();
  Cvar::SetValue("vm.sgame.type", std::to_string(state.range(0)));
  const int bots = int(state.range(1));
  if (!StartMap(state)) return;
  for (int i = 1; i <= bots; ++i) Run("addbot bot" + std::to_string(i));
  if (!SV_IsActiveBot(SV_Client(bots))) {
    state.SkipWithError("the bots did not join");
    SV_Shutdown("benchmark over");
    return;
  }
  for (auto _ : state) SV_Frame(kFrameMsec);
  state.counters["entities"] = sv.num_entities;
  SV_Shutdown("benchmark over");
}
BENCHMARK(BM_ServerFrame)
    ->ArgNames({"type", "bots"})
    ->ArgsProduct({{2, 3}, {8, 32}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
