#include "engine/client/downloads/Downloads.h"

#include <string>
#include <string_view>

#include "engine/client/cgame/CGameVM.h"
#include "engine/client/packets/ClientPackets.h"
#include "engine/client/packets/ReliableCommands.h"
#include "engine/client/state/ClientState.h"
#include "engine/client/subsystems/ClientSubsystems.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/network/Message.h"

namespace {

// The packets that tell the server at once that the client loaded the level.
constexpr int kLoadedPackets = 3;
// Block numbers of a redirect to an HTTP server and of a file's first block.
constexpr int kRedirectBlock = -1;
constexpr int kFirstBlock = 0;
constexpr int kMaxChunkSize = 32768;

void SkipChunk(msg_t* message) {
  const int size = uint16_t(MSG_ReadShort(message));
  if (size > kMaxChunkSize) {
    Sys::Drop("CL_ParseDownload: Invalid size %d for download chunk.", size);
  }
  uint8_t skipped[kMaxChunkSize];
  MSG_ReadData(message, skipped, size);
}

// The remote names of the list's pairs ("@remote@local"), blank-separated.
std::string RemoteNames(std::string_view list) {
  std::string names;
  bool remote = true;
  std::size_t start = list.empty() || list[0] != '@' ? 0 : 1;
  while (start <= list.size()) {
    std::size_t end = list.find('@', start);
    if (end == std::string_view::npos) end = list.size();
    if (remote && end > start) {
      names += (names.empty() ? "" : " ") + std::string(list.substr(start, end - start));
    }
    remote = !remote;
    start = end + 1;
  }
  return names;
}

}  // namespace

void CL_ParseDownload(msg_t* message) {
  const int block = MSG_ReadShort(message);
  Log::Notice("Server sending download, but no download was requested");
  if (block == kRedirectBlock) {
    MSG_ReadString(message);
    MSG_ReadLong(message);
    MSG_ReadLong(message);
  } else {
    if (block == kFirstBlock && MSG_ReadLong(message) < 0) MSG_ReadString(message);
    SkipChunk(message);
  }
  CL_AddReliableCommand("stopdl");
}

void CL_NextDownload() { Sys::Drop("Missing packages: %s", RemoteNames(clc.downloadList)); }

void CL_DownloadsComplete() {
  CL_SetState(CA_LOADING);
  // No event loop runs here, unlike in older clients: the message whose gamestate is being
  // parsed lies in the event loop's packet buffer, which the next packet would overwrite before
  // the rest of the message is read.
  CL_ShutdownAndClearHunk();
  CL_StartSubsystems();
  cls.cgameStarted = true;
  CL_InitCGame();
  for (int i = 0; i < kLoadedPackets; ++i) CL_WritePacketUnlessDemo();
}
