// A listen server's state without the network, over a real map and the test game's sgame module.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/GameVM.h"
#include "engine/server/Server.h"
#include "engine/server/ServerState.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/vm/tests/ModuleTestSupport.h"
#include "MapDescription.h"
#include "DescriptionText.h"

namespace ServerTest {

// Empties both loopback queues.
inline void DrainLoopback() {
  uint8_t buffer[Net::kNetchanReceiveSize];
  msg_t message;
  netadr_t from;
  for (netsrc_t side : {NS_CLIENT, NS_SERVER}) {
    do {
      MSG_Init(&message, buffer, sizeof(buffer));
    } while (NET_GetLoopPacket(side, &from, &message));
  }
}

// The test game's module under the engine's names in the fixture's lib path.
inline void InstallTestGame(const std::string& lib) {
  VMTest::InstallProgram(lib + "/sgame-native-exe", VMTest::BuiltFile("sgame-native-exe"));
  VMTest::InstallLibrary(lib + "/sgame-native-dll.so", VMTest::BuiltFile("sgame-native-dll.so"));
}

// Room A (area 0), the door, then rooms B and C (area 1); A sees B through the door, never C.
inline std::string DemoBsp() {
  std::string description =
      "version 46\nwalls 16\nroom -272 -128 0 -16 128 128 area 0\n"
      "door -16 -32 0 0 32 96\nroom 0 -128 0 256 128 128 area 1\n"
      "room 256 -128 0 512 128 128 area 1\n";
  return MapWriter::WriteBsp(MapWriter::ParseDescription(description));
}

// The world and the entities the test game spawns: the player start in A, two in B, the door
// (the map's first inline model) and one in C.
inline const char* kEntityText =
    "{ \"classname\" \"worldspawn\" }\n"
    "{ \"classname\" \"info_player_start\" \"origin\" \"-100 0 24\" }\n"
    "{ \"classname\" \"light\" \"origin\" \"100 0 64\" }\n"
    "{ \"classname\" \"item\" \"origin\" \"50 10 16\" }\n"
    "{ \"classname\" \"func_door\" \"model\" \"*1\" }\n"
    "{ \"classname\" \"item\" \"origin\" \"384 0 16\" }\n";
constexpr int kSpawnedEntities = 5;
constexpr int kFirstMapEntity = 64;

// A console command as typed between two frames.
inline void RunCommand(const std::string& command) {
  com_frameTime++;
  Cmd::ExecuteCommandLine(command, false);
}

// What "map <map>" needs to start a listen server in-process: the server's commands (registered
// once per process), the test game as module type gameType, a base package and the package
// "map-<map>" holding the demo map in the fixture's package path, and four client slots. Ends the
// server the test left running and puts the slot count back.
class MapServer {
 public:
  MapServer(const std::string& root, const std::string& lib, int gameType, const std::string& map) {
    static bool initialized = false;
    if (!initialized) SV_Init();
    initialized = true;
    InstallTestGame(lib);
    Cvar::SetValue("vm.sgame.type", std::to_string(gameType));
    WritePakFile(root + "/paks/brindlemarch_0.55.2.cvkdir/default.cfg", "");
    const std::string mapDir = root + "/paks/map-" + map + "_1.0.cvkdir/maps/";
    WritePakFile(mapDir + map + ".bsp", DemoBsp());
    WritePakFile(mapDir + map + ".ent", kEntityText);
    FS::RefreshPaks();
    Cvar_Set("sv_maxclients", "4");
  }
  ~MapServer() {
    SV_Shutdown("test over");
    Cvar_Set("sv_maxclients", "20");
  }
  MapServer(const MapServer&) = delete;
  MapServer& operator=(const MapServer&) = delete;

 private:
  static void WritePakFile(const std::string& path, const std::string& contents) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    VMTest::WriteFile(path, contents, false);
  }
};

// The sgame started on the map with the given slot count, as a map start leaves it.
class GameTest : public VMTest::ModuleTest {
 protected:
  void StartGame(int type, int slots = 4) {
    InstallTestGame(lib_);
    Cvar::SetValue("vm.sgame.type", std::to_string(type));
    CM_LoadMapFromBuffer("test", DemoBsp(), kEntityText);
    // The game reads the map's tree from the loaded packages, as a map start leaves them.
    WriteMapPak(DemoBsp());
    Cvar::SetValueForce("mapname", "test");
    svs = serverStatic_t{};
    sv = server_t{};
    for (int i = 0; i < slots; ++i) svs.clients.push_back(std::make_unique<client_t>());
    gvm.Start();
    gvm.Init(0, 0, false);
  }
  std::string MapPakFile() const { return root_ + "/paks/map-test_1.0.cvkdir/maps/test.bsp"; }
  void WriteMapPak(const std::string& bsp) {
    std::filesystem::create_directories(std::filesystem::path(MapPakFile()).parent_path());
    VMTest::WriteFile(MapPakFile(), bsp, false);
    FS::RefreshPaks();
    FS_LoadPak("map-test");
  }
  ~GameTest() override {
    SV_ShutdownGameProgs();
    svs = serverStatic_t{};
    sv = server_t{};
  }
};

}  // namespace ServerTest
