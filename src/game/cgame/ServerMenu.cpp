// "cg_browse <source>" resets the pings of the list, marks every entry visible and pings until the
// engine says it is done; then it logs each entry's ping and info string. "cg_status <address>"
// asks for a server's status each frame until it arrived and logs it.
#include "game/cgame/ServerMenu.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/vm/EngineServices.h"
#include "common/vm/ModuleRuntime.h"
#include "engine/client/cgame/CGameSyscalls.h"
#include "game/common/TestGame.h"

namespace {

constexpr int32_t kInfoSize = 1024;
constexpr int32_t kStatusSize = 8192;
constexpr int32_t kAllEntries = -1;
constexpr std::string_view kBrowse = "cg_browse ";
constexpr std::string_view kStatus = "cg_status ";

bool pinging = false;
int32_t source = 0;
std::string statusAddress;

void Print(const std::string& text) { TestGame::Print("Test game menu: " + text); }

void ListRead() {
  auto [count] = VM::SendMsg<CGame::LANGetNumServersMsg>(source);
  Print(std::to_string(count) + " servers");
  for (int32_t i = 0; i < count; ++i) {
    auto [info] = VM::SendMsg<CGame::LANGetServerInfoMsg>(source, i, kInfoSize);
    auto [ping] = VM::SendMsg<CGame::LANGetServerPingMsg>(source, i);
    Print("server " + std::to_string(i) + " ping " + std::to_string(ping) + " info " + info);
  }
}

}  // namespace

namespace ServerMenu {

void RegisterCommands() {
  VM::Services::AddCommand("cg_browse", "pings a server list as a menu does");
  VM::Services::AddCommand("cg_status", "asks for a server's status as a menu does");
}

bool Command(const std::string& line) {
  if (line.starts_with(kBrowse)) {
    source = std::atoi(line.c_str() + kBrowse.size());
    VM::SendAsyncMsg<CGame::LANResetPingsMsg>(source);
    VM::SendAsyncMsg<CGame::LANMarkServerVisibleMsg>(source, kAllEntries, true);
    pinging = true;
    Print("pinging source " + std::to_string(source));
    return true;
  }
  if (line.starts_with(kStatus)) {
    statusAddress = line.substr(kStatus.size());
    return true;
  }
  return false;
}

void Frame() {
  if (pinging) {
    auto [more] = VM::SendMsg<CGame::LANUpdateVisiblePingsMsg>(source);
    if (!more) {
      pinging = false;
      ListRead();
    }
  }
  if (!statusAddress.empty()) {
    auto [status, arrived] = VM::SendMsg<CGame::LANServerStatusMsg>(statusAddress, kStatusSize);
    if (arrived == 1) {
      Print("status of " + statusAddress + ": " + status);
      statusAddress.clear();
    }
  }
}

}  // namespace ServerMenu
