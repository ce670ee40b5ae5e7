// The listen server the server's fuzz targets drive: the test game's sgame in process on a small
// map whose package is a real zip (so that it can be downloaded), no sockets, and clients that
// connect without the network.
#pragma once

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/filesystem/tests/ZipWriter.h"
#include "engine/server/Challenges.h"
#include "engine/server/ClientConnect.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"

namespace FuzzServer {

// The map's package, which the server offers for download.
constexpr const char* kMapPakFile = "map-fuzz_1.0.cvk";

inline netadr_t LocalAddress() {
  netadr_t address{};
  address.type = NA_LOOPBACK;
  return address;
}

inline netadr_t LanAddress(std::uint8_t host) {
  netadr_t address{};
  address.type = NA_IP;
  address.ip[0] = 10;
  address.ip[3] = host;
  address.port = htons(27961);
  return address;
}

inline void Connect(const netadr_t& from, int qport, const std::string& extra) {
  std::string info = "\\protocol\\86\\qport\\" + std::to_string(qport) + "\\name\\fuzz" + extra;
  SVC_DirectConnect(from, Cmd::Args({"connect", info}));
}

constexpr int kLocalQport = 1;
constexpr int kRemoteQport = 2;

// The local client in slot 0 and a LAN client (10.0.0.1) in slot 1, admitted again when something
// dropped them.
inline void AdmitClients() {
  if (SV_Client(0).state < CS_CONNECTED) Connect(LocalAddress(), kLocalQport, "");
  if (SV_Client(1).state < CS_CONNECTED) {
    std::string challenge = SV_Challenges().Generate(LanAddress(1));
    Connect(LanAddress(1), kRemoteQport, "\\challenge\\" + challenge);
  }
}

// Starts the server on map "fuzz"; returns the bytes of the map's package file.
inline std::string StartServer() {
  auto root = std::filesystem::temp_directory_path() / ("corvex-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "home");
  std::filesystem::create_directories(root / "lib");
  std::filesystem::create_directories(root / "paks/brindlemarch_0.55.2.cvkdir");
  std::ofstream(root / "paks/brindlemarch_0.55.2.cvkdir/default.cfg");
  std::filesystem::copy_file(std::string(CORVEX_BINARY_DIR) + "/sgame-native-dll.so",
                             root / "lib" / "sgame-native-dll.so",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string map = MapWriter::WriteBsp(
      MapWriter::ParseDescription("version 46\nwalls 16\nroom -272 -128 0 -16 128 128 area 0\n"
                                  "door -16 -32 0 0 32 96\nroom 0 -128 0 256 128 128 area 1\n"));
  const std::string entities =
      "{ \"classname\" \"worldspawn\" }\n"
      "{ \"classname\" \"info_player_start\" \"origin\" \"-100 0 24\" }\n"
      "{ \"classname\" \"light\" \"origin\" \"100 0 64\" }\n";
  const std::string pak = (root / "paks" / kMapPakFile).string();
  if (!FsTest::WriteZipFile(
          pak, {{"maps/fuzz.bsp", map, FsTest::kRegularMode, true}, {"maps/fuzz.ent", entities}})) {
    std::abort();
  }
  std::ifstream in(pak, std::ios::binary);
  std::string pakBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  FS::Initialize((root / "home").string(), (root / "lib").string(), {(root / "paks").string()});

  SV_Init();
  Cvar::SetValue("vm.sgame.type", "3");
  // No real sockets: replies to LAN senders go nowhere.
  Cvar_Set("net_enabled", "0");
  Cvar_Set("sv_maxclients", "4");
  Cvar_Set("sv_reconnectlimit", "0");
  com_frameTime++;
  Cmd::ExecuteCommandLine("map fuzz", false);
  if (!SV_Running()) std::abort();
  // Downloads open the package file by its path: the files stay until the process ends.
  static const std::filesystem::path removedAtExit = root;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(removedAtExit, ignored);
  });
  return pakBytes;
}

}  // namespace FuzzServer
