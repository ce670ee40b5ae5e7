#include "engine/server/Downloads.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <system_error>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/network/Message.h"
#include "engine/server/ClientConnect.h"
#include "engine/server/ClientSlots.h"
#include "engine/server/DownloadPak.h"
#include "engine/server/DownloadRedirect.h"
#include "engine/server/ServerState.h"

namespace {

static_assert((kMaxDownloadWindow & (kMaxDownloadWindow - 1)) == 0, "window index is a mask");
constexpr int kWindowMask = kMaxDownloadWindow - 1;
// Block numbers travel as signed 16-bit values, -1 marking a redirect; the end block too must have
// a number, so a file is streamed only when its end block number fits.
constexpr std::int64_t kMaxBlockNumber = INT16_MAX;
// Without progress for this long the unacknowledged window is sent again.
constexpr int kRetransmitMsec = 1000;
// The longest text a message string carries.
constexpr std::size_t kMaxErrorTextChars = Net::kMaxStringChars - 1;
constexpr int kNotifyBegin = 2;
constexpr int kNotifyAll = 3;

// Plain cvars of the server's own registration.
struct DownloadCvars {
  cvar_t* allowDownload = Cvar_Get("sv_allowDownload", "1", 0);
  cvar_t* dlMaxRate = Cvar_Get("sv_dl_maxRate", "42000", 0);
};

const DownloadCvars& Cvars() {
  static const DownloadCvars cvars;
  return cvars;
}

void WriteError(client_t& client, msg_t* message, const std::string& text) {
  SV_WriteDownloadError(client, message);
  MSG_WriteString(message, text.substr(0, kMaxErrorTextChars).c_str());
}

bool Streamable(std::int32_t size) {
  return (std::int64_t(size) + kMaxDownloadBlockSize - 1) / kMaxDownloadBlockSize <=
         kMaxBlockNumber;
}

// The client's rate, limited by "sv_dl_maxRate".
int DownloadRate(const client_t& client, bool announce) {
  int maxRate = Cvars().dlMaxRate->integer;
  if (maxRate < client.rate) {
    if (announce) Log::Notice("'%s' downloading at sv_dl_maxrate (%d)", client.name, maxRate);
    return maxRate;
  }
  if (announce) Log::Notice("'%s' downloading at rate %d", client.name, client.rate);
  return client.rate;
}

// One block more than the rate lets through in one snapshot interval; one without a rate.
int BlocksPerMessage(const client_t& client, int rate) {
  if (rate <= 0) return 1;
  std::int64_t bytes = std::int64_t(rate) * client.snapshotMsec / 1000;
  return int((bytes + kMaxDownloadBlockSize) / kMaxDownloadBlockSize);
}

// Opens the requested package, or answers with a redirect or an error. True when blocks follow.
bool StartDownload(client_t& client, msg_t* message) {
  const int clientNum = SV_ClientNumber(client);
  if ((client.downloadNotify & kNotifyBegin) != 0) {
    client.downloadNotify &= ~kNotifyBegin;
    Log::Notice("clientDownload: %d : beginning \"%s\"", clientNum, client.downloadName);
  }
  const std::string name = client.downloadName;
  if (Cvars().allowDownload->integer == 0) {
    Log::Notice("clientDownload: %d : \"%s\" download disabled", clientNum, name);
    WriteError(client, message,
               Str::Format("Could not download \"%s\" because autodownloading is disabled on the "
                           "server.\n\nYou will need to get this file elsewhere before you can "
                           "connect to this server.\n",
                           name));
    return false;
  }
  if (SV_WriteDownloadRedirect(client, message)) return false;
  client.wwwRedirected = false;

  std::string errorText;
  std::int32_t size = 0;
  std::unique_ptr<FS::File> file;
  if (const FS::LoadedPakInfo* pak = SV_FindDownloadPak(name)) {
    file = SV_OpenDownloadPak(*pak, size, errorText);
    if (!file) {
      Log::Notice("clientDownload: %d : \"%s\" file download failed - %s", clientNum, name,
                  errorText);
    }
  }
  if (!file) {
    Log::Notice("clientDownload: %d : \"%s\" file not found on server", clientNum, name);
    WriteError(client, message,
               Str::Format("File \"%s\" not found on server for autodownloading.\n", name));
    return false;
  }
  if (!Streamable(size)) {
    Log::Notice(
        "clientDownload: %d : \"%s\" file download failed - size %d is too large to send "
        "in blocks",
        clientNum, name, size);
    WriteError(client, message,
               Str::Format("File \"%s\" is too large to download from this server.\n", name));
    return false;
  }
  client.downloadFile = std::move(file);
  client.downloadSize = size;
  client.downloadCount = 0;
  client.downloadClientBlock = 0;
  client.downloadCurrentBlock = 0;
  client.downloadXmitBlock = 0;
  client.downloadEOF = false;
  return true;
}

uint8_t* WindowBuffer(client_t& client, int index) {
  std::unique_ptr<uint8_t[]>& buffer = client.downloadBlocks[index];
  if (!buffer) {
    buffer.reset(new (std::nothrow) uint8_t[kMaxDownloadBlockSize]);
    if (!buffer) Sys::Error("Z_Malloc: Out of memory");
  }
  return buffer.get();
}

bool WindowHasRoom(const client_t& client) {
  return client.downloadCurrentBlock - client.downloadClientBlock < kMaxDownloadWindow;
}

// Reads blocks until the window is full, then queues the end block when there is room for it.
void FillWindow(client_t& client) {
  while (WindowHasRoom(client) && client.downloadCount != client.downloadSize) {
    const int index = client.downloadCurrentBlock & kWindowMask;
    const int want = std::min(kMaxDownloadBlockSize, client.downloadSize - client.downloadCount);
    std::error_code err;
    std::size_t got =
        client.downloadFile->Read(WindowBuffer(client, index), std::size_t(want), err);
    // A failed read, or a file that became shorter, ends the file where it stands.
    if (err || got == 0) {
      client.downloadCount = client.downloadSize;
      break;
    }
    client.downloadBlockSize[index] = int32_t(got);
    client.downloadCount += int32_t(got);
    client.downloadCurrentBlock++;
  }
  if (client.downloadCount == client.downloadSize && !client.downloadEOF && WindowHasRoom(client)) {
    client.downloadBlockSize[client.downloadCurrentBlock & kWindowMask] = 0;
    client.downloadCurrentBlock++;
    client.downloadEOF = true;
  }
}

void WriteBlock(client_t& client, msg_t* message, int block) {
  const int index = block & kWindowMask;
  const int size = client.downloadBlockSize[index];
  MSG_WriteByte(message, svc_download);
  MSG_WriteShort(message, block);
  if (block == 0) MSG_WriteLong(message, client.downloadSize);
  MSG_WriteShort(message, size);
  if (size > 0) MSG_WriteData(message, client.downloadBlocks[index].get(), size);
}

// Sends what the budget allows of the unsent blocks; after a silence it starts again at the first
// unacknowledged one.
void WriteDueBlocks(client_t& client, msg_t* message, int budget) {
  const int clientNum = SV_ClientNumber(client);
  while (client.downloadClientBlock != client.downloadCurrentBlock && budget > 0) {
    if (client.downloadXmitBlock == client.downloadCurrentBlock) {
      if (svs.time - client.downloadSendTime <= kRetransmitMsec) return;
      client.downloadXmitBlock = client.downloadClientBlock;
    }
    WriteBlock(client, message, client.downloadXmitBlock);
    Log::Debug("clientDownload: %d: writing block %d", clientNum, client.downloadXmitBlock);
    client.downloadXmitBlock++;
    client.downloadSendTime = svs.time;
    budget--;
  }
}

}  // namespace

void SV_WriteDownloadToClient(client_t& client, msg_t* message) {
  if (client.downloadName[0] == '\0' || client.wwwActive) return;
  const bool opening = !client.downloadFile;
  if (opening && !StartDownload(client, message)) return;
  FillWindow(client);
  WriteDueBlocks(client, message, BlocksPerMessage(client, DownloadRate(client, opening)));
}

void SV_WriteDownloadError(client_t& client, msg_t* message) {
  MSG_WriteByte(message, svc_download);
  MSG_WriteShort(message, 0);
  MSG_WriteLong(message, -1);
  client.downloadName[0] = '\0';
}

void SV_CloseDownload(client_t& client) {
  client.downloadFile.reset();
  client.downloadName[0] = '\0';
  for (auto& block : client.downloadBlocks) block.reset();
}

void SV_DownloadCommand(client_t& client, const Cmd::Args& args) {
  SV_CloseDownload(client);
  if (args.Argc() < 2 || args.Argv(1).empty()) return;
  client.downloadNotify = kNotifyAll;
  T_strncpyz(client.downloadName, args.Argv(1).c_str(), sizeof(client.downloadName));
}

void SV_NextDownloadCommand(client_t& client, const Cmd::Args& args) {
  int block;
  if (args.Argc() < 2 || !Str::ParseInt(args.Argv(1), block)) return;
  const int clientNum = SV_ClientNumber(client);
  if (block != client.downloadClientBlock) {
    SV_DropClientUnlessZombie(client, "broken download");
    return;
  }
  Log::Debug("clientDownload: %d: client acknowledge of block %d", clientNum, block);
  if (client.downloadBlockSize[block & kWindowMask] != 0) {
    client.downloadSendTime = svs.time;
    client.downloadClientBlock++;
    // An acknowledgement that arrives after the window was restarted must not leave the next
    // block to send behind it: its window entry now holds a later block.
    client.downloadXmitBlock = std::max(client.downloadXmitBlock, client.downloadClientBlock);
    return;
  }
  Log::Notice("clientDownload: %d : file \"%s\" completed", clientNum, client.downloadName);
  SV_CloseDownload(client);
}

void SV_StopDownloadCommand(client_t& client, const Cmd::Args&) {
  if (client.downloadName[0] != '\0') {
    Log::Debug("clientDownload: %d: file \"%s^*\" aborted", SV_ClientNumber(client),
               client.downloadName);
  }
  SV_CloseDownload(client);
}

void SV_DoneDownloadCommand(client_t& client, const Cmd::Args&) {
  if (client.state == CS_ACTIVE) return;
  Log::Debug("clientDownload: %s^* Done", client.name);
  SV_SendClientGameState(client);
}
