// Runs download requests of a connected LAN client against a running listen server whose map
// package is a real zip. The first byte sets the server up: bit 0 turns HTTP redirects on, bit 1
// lets more than a second pass between commands (so that the window is sent again); the rest is
// client commands, one per line, each followed by the message the server builds for the client.
// Whatever the client asks, the window keeps its order, every block the server writes is whole and
// holds exactly the package's bytes at its place, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/network/Message.h"
#include "engine/server/ClientPackets.h"
#include "engine/server/Downloads.h"
#include "engine/server/ServerState.h"
#include "engine/server/tests/FuzzListenServer.h"

namespace {

constexpr int kClient = 1;
constexpr std::uint8_t kRedirectBit = 1;
constexpr std::uint8_t kSlowBit = 2;
constexpr int kFastStepMsec = 50;
constexpr int kSlowStepMsec = 1100;
// Enough commands to walk a whole small package through the window.
constexpr int kMaxCommands = 64;
constexpr int kRedirectBlock = -1;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string& PakBytes() {
  static std::string bytes;
  return bytes;
}

client_t& AdmittedClient() {
  FuzzServer::AdmitClients();
  client_t& client = SV_Client(kClient);
  Check(client.state >= CS_CONNECTED);
  return client;
}

void RunCommand(client_t& client, const std::string& text) {
  static std::uint8_t buffer[Net::kMaxMessageLength];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  MSG_WriteLong(&message, client.lastClientCommand + 1);
  MSG_WriteString(&message, text.c_str());
  message.readcount = 0;
  message.bit = 0;
  SV_ClientCommand(client, &message, false);
}

void CheckWindow(const client_t& client) {
  if (!client.downloadFile) return;
  Check(client.downloadClientBlock <= client.downloadXmitBlock);
  Check(client.downloadXmitBlock <= client.downloadCurrentBlock);
  Check(client.downloadCurrentBlock <= client.downloadClientBlock + kMaxDownloadWindow);
  Check(client.downloadCount >= 0 && client.downloadCount <= client.downloadSize);
}

// Reads back what the server wrote for the client: redirects, errors and data blocks only.
void CheckMessage(msg_t& message) {
  const std::string& pak = PakBytes();
  message.readcount = 0;
  message.bit = 0;
  while (message.readcount < message.cursize) {
    Check(MSG_ReadByte(&message) == svc_download);
    const int block = MSG_ReadShort(&message);
    if (block == kRedirectBlock) {
      MSG_ReadString(&message);
      MSG_ReadLong(&message);
      MSG_ReadLong(&message);
      continue;
    }
    Check(block >= 0);
    if (block == 0) {
      const int size = MSG_ReadLong(&message);
      if (size == -1) {
        MSG_ReadString(&message);
        continue;
      }
      Check(size == int(pak.size()));
    }
    const int size = MSG_ReadShort(&message);
    Check(size >= 0 && size <= kMaxDownloadBlockSize);
    if (size == 0) {
      // The end block comes right after the file's last block.
      Check(std::size_t(block) == (pak.size() + kMaxDownloadBlockSize - 1) / kMaxDownloadBlockSize);
      continue;
    }
    const std::size_t offset = std::size_t(block) * kMaxDownloadBlockSize;
    Check(offset + std::size_t(size) <= pak.size());
    std::string bytes(std::size_t(size), '\0');
    MSG_ReadData(&message, bytes.data(), size);
    Check(pak.compare(offset, std::size_t(size), bytes) == 0);
  }
  Check(!message.overflowed);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  PakBytes() = FuzzServer::StartServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  Cvar_Set("sv_wwwDownload", (data[0] & kRedirectBit) ? "1" : "0");
  const int step = (data[0] & kSlowBit) ? kSlowStepMsec : kFastStepMsec;
  std::string_view commands(reinterpret_cast<const char*>(data) + 1, size - 1);

  client_t& client = AdmittedClient();
  SV_CloseDownload(client);
  client.wwwRedirected = client.wwwActive = client.wwwFallback = false;
  for (int count = 0; count < kMaxCommands && client.state >= CS_CONNECTED; ++count) {
    const std::size_t end = commands.find('\n');
    if (!commands.empty()) RunCommand(client, std::string(commands.substr(0, end)));
    commands = end == std::string_view::npos ? std::string_view() : commands.substr(end + 1);
    if (client.state < CS_CONNECTED) break;
    svs.time += step;

    static std::uint8_t buffer[Net::kMaxMessageLength];
    msg_t message;
    MSG_Init(&message, buffer, sizeof(buffer));
    SV_WriteDownloadToClient(client, &message);
    CheckWindow(client);
    CheckMessage(message);
    if (commands.empty() && client.downloadName[0] == '\0') break;
  }
  return 0;
}
