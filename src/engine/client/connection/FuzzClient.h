// The client the connection's fuzz targets drive: the records only, no renderer, module or
// audio ("cl_running" stays 0, so nothing starts), the test game's player-state table, and a
// filesystem over an empty temporary directory for the server's package lists.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/core/Hunk.h"
#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/network/NetFields.h"
#include "game/common/TestGame.h"

namespace FuzzClient {

// The connected server of every input.
inline netadr_t ServerAddress() {
  netadr_t address{};
  address.type = NA_IP;
  address.ip[0] = 127;
  address.ip[3] = 1;
  address.port = 0x6d27;
  return address;
}

inline void Initialize() {
  FuzzSupport::SilenceLog();
  Hunk_Init();
  sv_running = Cvar_Get("sv_running", "0", Cvar::READ_ONLY);
  cl_running = Cvar_Get("cl_running", "0", Cvar::READ_ONLY);
  static const std::string root = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  for (const char* dir : {"/home", "/lib", "/paks"}) {
    std::filesystem::create_directories(root + dir);
  }
  FS::Initialize(root + "/home", root + "/lib", {root + "/paks"});
  MSG_SetPlayerStateNetcodeTable(TestGame::PlayerStateFields(), int(TestGame::kPlayerStateSize));
}

// A fresh connection in the state, to ServerAddress(), whose netchan takes any sequence.
inline void Connect(connstate_t state) {
  Sys::ForgetDrops();
  CL_ClearState();
  CL_ClearConnection();
  CL_SetState(state);
  cls.servername = "127.0.0.1:10093";
  clc.serverAddress = ServerAddress();
  Netchan_Setup(&clc.netchan, NS_CLIENT, ServerAddress(), 1);
}

}  // namespace FuzzClient
