// Feeds arbitrary packets to a running listen server (the test game's sgame on a small map) from
// three senders: the local client, a connected LAN client and a stranger. Connectionless and
// sequenced packets both reach their parsers. Whatever a packet holds, it must never crash the
// server or drop the game: a drop here would let any peer end the map.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "engine/core/Command.h"
#include "engine/core/CommandText.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"
#include "engine/network/UdpSockets.h"
#include "engine/server/Challenges.h"
#include "engine/server/ClientConnect.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"

namespace {

class DiscardTarget : public Log::Target {
 public:
  bool Process(const std::vector<std::string>&) override { return true; }
};

constexpr int kLocalQport = 1;
constexpr int kRemoteQport = 2;
constexpr int kFrameMsec = 25;

enum Flags : uint8_t {
  RUN_FRAME = 1,       // a server frame after the packet: snapshots and time-outs
  RESET_SEQUENCE = 2,  // the client's channel accepts any sequence again
  FIX_QPORT = 4,       // the sender's qport in place of bytes 4-5, so sequenced packets match
};

void WriteFile(const std::filesystem::path& path, const std::string& contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

netadr_t LocalAddress() {
  netadr_t address{};
  address.type = NA_LOOPBACK;
  return address;
}

netadr_t LanAddress(uint8_t host) {
  netadr_t address{};
  address.type = NA_IP;
  address.ip[0] = 10;
  address.ip[3] = host;
  address.port = htons(27961);
  return address;
}

void Connect(const netadr_t& from, int qport, const std::string& extra) {
  std::string info = "\\protocol\\86\\qport\\" + std::to_string(qport) + "\\name\\fuzz" + extra;
  SVC_DirectConnect(from, Cmd::Args({"connect", info}));
}

// The local client in slot 0 and a LAN client in slot 1, admitted again when a packet dropped them.
void AdmitClients() {
  if (SV_Client(0).state < CS_CONNECTED) Connect(LocalAddress(), kLocalQport, "");
  if (SV_Client(1).state < CS_CONNECTED) {
    std::string challenge = SV_Challenges().Generate(LanAddress(1));
    Connect(LanAddress(1), kRemoteQport, "\\challenge\\" + challenge);
  }
}

void StartServer() {
  auto root = std::filesystem::temp_directory_path() / ("corvex-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "home");
  std::filesystem::create_directories(root / "lib");
  std::filesystem::copy_file(std::string(CORVEX_BINARY_DIR) + "/sgame-native-dll.so",
                             root / "lib" / "sgame-native-dll.so",
                             std::filesystem::copy_options::overwrite_existing);
  WriteFile(root / "paks/brindlemarch_0.55.2.cvkdir/default.cfg", "");
  std::string map = MapWriter::WriteBsp(MapWriter::ParseDescription(
      "version 46\nwalls 16\nroom -272 -128 0 -16 128 128 area 0\n"
      "door -16 -32 0 0 32 96\nroom 0 -128 0 256 128 128 area 1\n"));
  WriteFile(root / "paks/map-fuzz_1.0.cvkdir/maps/fuzz.bsp", map);
  WriteFile(root / "paks/map-fuzz_1.0.cvkdir/maps/fuzz.ent",
            "{ \"classname\" \"worldspawn\" }\n"
            "{ \"classname\" \"info_player_start\" \"origin\" \"-100 0 24\" }\n"
            "{ \"classname\" \"light\" \"origin\" \"100 0 64\" }\n");
  FS::Initialize((root / "home").string(), (root / "lib").string(), {(root / "paks").string()});
  FS::RefreshPaks();

  SV_Init();
  Cvar::SetValue("vm.sgame.type", "3");
  // No real sockets: replies to the LAN sender go nowhere.
  Cvar_Set("net_enabled", "0");
  Cvar_Set("sv_maxclients", "4");
  Cvar_Set("sv_reconnectlimit", "0");
  com_frameTime++;
  Cmd::ExecuteCommandLine("map fuzz", false);
  if (!SV_Running()) std::abort();
  std::filesystem::remove_all(root);
}

void DrainLocalQueue() {
  static uint8_t buffer[Net::kNetchanReceiveSize];
  msg_t message;
  MSG_Init(&message, buffer, sizeof(buffer));
  netadr_t from{};
  while (NET_GetLoopPacket(NS_CLIENT, &from, &message)) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static DiscardTarget discard;
  for (int slot = 0; slot < Log::kTargetSlots; slot++) {
    Log::RegisterTarget(static_cast<Log::TargetSlot>(slot), &discard);
  }
  StartServer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static uint8_t storage[Net::kNetchanReceiveSize];
  AdmitClients();

  int sender = data[0] % 3;
  uint8_t flags = data[1];
  netadr_t from = sender == 0 ? LocalAddress() : LanAddress(uint8_t(sender));
  size_t length = std::min(size - 2, sizeof(storage) - Net::kNetchanHeaderLength);
  std::memcpy(storage, data + 2, length);
  if ((flags & FIX_QPORT) && length >= 6) {
    int qport = sender == 0 ? kLocalQport : kRemoteQport;
    storage[4] = uint8_t(qport);
    storage[5] = uint8_t(qport >> 8);
  }
  if (flags & RESET_SEQUENCE) {
    for (int i = 0; i < 2; ++i) SV_Client(i).netchan.incomingSequence = 0;
  }

  msg_t message;
  MSG_Init(&message, storage, sizeof(storage));
  message.cursize = int(length);
  try {
    SV_PacketEvent(from, &message);
    if (flags & RUN_FRAME) SV_Frame(kFrameMsec);
  } catch (const Sys::DropErr&) {
    std::abort();
  }
  DrainLocalQueue();
  return 0;
}
