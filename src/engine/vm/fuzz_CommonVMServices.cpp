// Drives the common services' dispatch (majors 1 to 6) with arbitrary module messages: every
// malformed call must be a drop. Input: major byte, two minor bytes, then the arguments. Command
// text the calls queue is never executed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/ipc/tests/RawPackets.h"
#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/vm/CommonVMServices.h"
#include "engine/vm/VMBase.h"

namespace {

constexpr uint32_t kFirstMajor = 1;
constexpr uint32_t kMajorCount = 6;
// A few more than any major has, so that unknown minors are tried too.
constexpr uint32_t kMinorCount = 16;

// Never started: calls back into the module fail in the transport, as with a module that is gone.
class IdleHost : public VM::VMBase {
 public:
  IdleHost() : VMBase("fuzz", Cvar::NONE) {}

 protected:
  void Syscall(uint32_t, IPC::Reader&, IPC::Channel&) override {}
};

// Reads and discards everything the engine sends the module, closing the descriptors that come
// with it. It runs beside the calls: a reply larger than the socket's buffer (a file list, a read)
// must be taken while it is being sent.
void DiscardReplies(int fd) {
  for (;;) TestSupport::ReceiveRaw(fd);
}

struct Harness {
  Harness() {
    std::string root = (std::filesystem::temp_directory_path() / "corvex-fuzz-XXXXXX").string();
    if (!mkdtemp(root.data())) std::abort();
    for (const char* dir : {"/home", "/lib"}) std::filesystem::create_directories(root + dir);
    FS::Initialize(root + "/home", root + "/lib", {});
    auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
    channel.Reset(std::move(engineEnd));
    peer = std::move(moduleEnd);
    std::thread(DiscardReplies, peer.Fd()).detach();
  }

  IdleHost host;
  IPC::Channel channel;
  IPC::Socket peer;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness();
  if (size < 3) return 0;
  const uint32_t major = kFirstMajor + data[0] % kMajorCount;
  const uint32_t minor = (uint32_t(data[1]) | uint32_t(data[2]) << 8) % kMinorCount;
  {
    VM::CommonVMServices services(harness->host, "SGame", 2, Cmd::SGAME_VM);
    IPC::Reader reader;
    reader.AppendData(data + 3, size - 3);
    // Most inputs drop; each is one game's drop, never part of a burst.
    Sys::ForgetDrops();
    try {
      services.Syscall(major, minor, reader, harness->channel);
    } catch (const Sys::DropErr&) {
    }
  }
  return 0;
}
