// Arbitrary datagrams through the event loop's packet intake, as the UDP poll queues them, while
// the listen server runs the demo map with the test game's sgame. An input is a series of
// datagrams, each a sender byte, a little-endian 16-bit length and that many bytes (fewer at the
// end of the input). Whatever they hold, the loop must never crash or drop the game: a drop here
// would let any peer end the map.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/EventQueue.h"
#include "engine/core/FrameState.h"
#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/core/app/EventLoop.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/network/PacketEvent.h"
#include "engine/server/Challenges.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"

namespace {

class DiscardTarget : public Log::Target {
 public:
  bool Process(const std::vector<std::string>&) override { return true; }
};

constexpr std::size_t kDatagramHeader = 3;

// The senders a socket can report: the local machine, hosts on the LAN in both families (which
// the default network scope admits) and a host beyond it (which it refuses).
netadr_t Sender(uint8_t choice) {
  netadr_t address{};
  address.port = htons(27961);
  switch (choice % 4) {
    case 0:
      address.type = NA_IP;
      address.ip[0] = 127;
      address.ip[3] = 1;
      break;
    case 1:
      address.type = NA_IP;
      address.ip[0] = 10;
      address.ip[3] = 7;
      break;
    case 2:
      address.type = NA_IP6;
      address.ip6[0] = 0xfd;
      address.ip6[15] = 7;
      break;
    default:
      address.type = NA_IP;
      address.ip[0] = 203;
      address.ip[2] = 113;
      address.ip[3] = 7;
      break;
  }
  return address;
}

// The demo content beside the build's executable: its packages and the module library.
void StartServer() {
  auto home =
      std::filesystem::temp_directory_path() / ("corvex-fuzz-intake-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);
  FS::Initialize(home.string(), CORVEX_BINARY_DIR, {std::string(CORVEX_BINARY_DIR) + "/pkg"});
  FS::RefreshPaks();

  SV_Init();
  Cvar::SetValue("vm.sgame.type", "3");
  // No real sockets: replies go nowhere.
  Cvar_Set("net_enabled", "0");
  com_frameTime++;
  Cmd::ExecuteCommandLine("map demo", false);
  if (!SV_Running()) std::abort();
  std::filesystem::remove_all(home);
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
  while (size >= kDatagramHeader) {
    const netadr_t from = Sender(data[0]);
    const std::size_t length =
        std::min<std::size_t>(data[1] | data[2] << 8, size - kDatagramHeader);
    data += kDatagramHeader;
    size -= kDatagramHeader;
    Com_QueueEvent(
        std::make_unique<Sys::PacketEvent>(from, std::vector<uint8_t>(data, data + length)));
    data += length;
    size -= length;
  }
  try {
    Com_EventLoop();
  } catch (const Sys::DropErr&) {
    std::abort();
  }
  // Each input is judged alone: the challenges it asked for go with it.
  SV_Challenges().Clear();
  return 0;
}
