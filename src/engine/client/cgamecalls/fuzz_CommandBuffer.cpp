// Arbitrary command-buffer rings of the cgame module, consumed by the client's host against
// recording renderer, audio and query tables. An input is the writer offset (u32) and the data
// area. Whatever the ring holds, the host must execute its records or drop, never crash or hang.
#include <fcntl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/ipc/LittleEndian.h"
#include "common/vm/ServiceMessages.h"
#include "engine/client/cgame/CGameVM.h"
#include "engine/client/cgamecalls/BufferCalls.h"
#include "engine/client/cgamecalls/CGameCalls.h"
#include "engine/client/state/ClientState.h"
#include "engine/client/tests/SceneRecorder.h"
#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/vm/CommandBufferHost.h"

namespace {

// The data area is as long as the input's bytes after the offset, held between these bounds: 3
// bytes give an area of 8, 100000 bytes one of 65536.
constexpr std::size_t kMinData = 8;
constexpr std::size_t kMaxData = 1 << 16;

int heard = 0;
void Heard() { ++heard; }

// The initialisers are positional, so their order must follow the fields of AudioOps. No operation
// looks at its arguments; it only counts, with no sound system behind it.
const CGameCalls::AudioOps kCountingAudio{
    [](bool, const float (&)[3], int, int) { Heard(); },
    [](int) { Heard(); },
    [] { Heard(); },
    [](int, int) { Heard(); },
    [](int) { Heard(); },
    [](int, const float (&)[3]) { Heard(); },
    [](int, const float (&)[3]) { Heard(); },
    [](int, const float (&)[3][3]) { Heard(); },
    [](const std::string&, const std::string&) { Heard(); },
    [] { Heard(); },
    [](int, const std::string&, float) { Heard(); },
    [] { Heard(); },
    [] { Heard(); },
};

struct Host {
  CGameVM::CmdBuffer buffer{cgvm};
  IPC::Channel channel;
  IPC::Socket peer;

  Host() {
    auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
    channel.Reset(std::move(engineEnd));
    peer = std::move(moduleEnd);
  }
  // Syscall answers on the engine's end of the pair; reading the answer here keeps replies from
  // piling up in a socket that serves every input. A drop thrown by Syscall skips the read.
  void Call(uint32_t minor, IPC::Reader& reader) {
    buffer.Syscall(minor, reader, channel);
    IPC::Reader reply;
    peer.ReceiveMessage(reply);
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzSupport::SilenceLog();
  CL_InstallCGameCalls();
  ClientTest::AddSceneRecorders(re);
  CGameCalls::SetAudioOps(kCountingAudio);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Host host;
  FuzzSupport::ByteReader input{data, size};
  const uint32_t writer = uint32_t(input.Int());
  const std::size_t dataSize = std::clamp(input.size, kMinData, kMaxData);
  const std::size_t objectSize = IPC::kCommandBufferHeaderSize + dataSize;

  IPC::UniqueFd fd = IPC::SharedMemory::Create(objectSize);
  // Map takes over fd, so the message to the host needs a descriptor of its own; both name the
  // same memory.
  IPC::UniqueFd copy(fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
  IPC::SharedMemory memory = IPC::SharedMemory::Map(std::move(fd), objectSize);
  auto* base = static_cast<uint8_t*>(memory.Base());
  input.Bytes(base + IPC::kCommandBufferHeaderSize, std::min(input.size, dataSize));
  // The offset goes in unchecked, so it may lie past the data area; the host has to judge it.
  IPC::StoreLE32(base + IPC::kCommandBufferWriterOffsetAt, writer);

  ClientTest::SceneCalls().clear();
  Sys::ForgetDrops();
  try {
    IPC::Reader handOver;
    handOver.AppendHandle(IPC::Descriptor{std::move(copy), IPC::kSharedMemoryTag, objectSize, 0});
    host.Call(VM::CommandBufferInitMsg::id & 0xFFFF, handOver);
    IPC::Reader consume;
    host.Call(VM::CommandBufferConsumeMsg::id & 0xFFFF, consume);
  } catch (const Sys::DropErr&) {
  }
  // The host is static, so the ring is closed on both paths, after a drop too, before the next
  // input hands over another.
  host.buffer.Close();
  return 0;
}
