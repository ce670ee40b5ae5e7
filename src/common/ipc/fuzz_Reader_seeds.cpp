// The seed corpus of fuzz_Reader: packets the transport itself sends over a socket pair, with and
// without descriptors, carrying messages of the kinds the target decodes.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/ipc/Packet.h"
#include "common/ipc/Serialize.h"
#include "common/ipc/Writer.h"
#include "common/ipc/tests/RawPackets.h"
#include "engine/core/tests/FuzzSupport.h"

namespace {

// The target's framing: the descriptor count, the decoder kind, then the packet as received.
std::string Packet(std::size_t kind, const IPC::Writer& message,
                   const std::vector<IPC::DescriptorRef>& handles) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  IPC::SendPacket(pair[0], false, handles.data(), handles.size(), message.Data().data(),
                  message.Data().size());
  // The descriptors that came with it close with it.
  const TestSupport::RawPacket received = TestSupport::ReceiveRaw(pair[1]);
  close(pair[0]);
  close(pair[1]);
  const std::string packet(received.bytes.begin(), received.bytes.end());
  return std::string{char(handles.size()), char(kind)} + packet;
}

template <typename Tuple>
IPC::Writer Message(uint32_t id, const Tuple& arguments) {
  IPC::Writer writer;
  writer.Write<uint32_t>(id);
  writer.Write<Tuple>(arguments);
  return writer;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
  using StringPair = std::pair<std::string, std::string>;
  FuzzSupport::WriteSeed(directory, "init", Packet(0, Message(0, std::tuple<uint32_t>(55)), {}));
  FuzzSupport::WriteSeed(directory, "string",
                         Packet(2, Message(0x30000, std::tuple<std::string>("a command")), {}));
  FuzzSupport::WriteSeed(
      directory, "string_pairs",
      Packet(4, Message(0x30001, std::tuple<std::vector<StringPair>>({{"a", "b"}, {"", "c"}})),
             {}));
  FuzzSupport::WriteSeed(
      directory, "bytes",
      Packet(7, Message(0x10004, std::tuple<std::vector<uint8_t>, int32_t>({1, 2, 3}, -1)), {}));
  FuzzSupport::WriteSeed(
      directory, "handles",
      Packet(
          8, Message(0x20000, std::tuple<std::optional<uint64_t>>(uint64_t(9))),
          {{devNull, IPC::kOtherDescriptorTag, 0, 0}, {devNull, IPC::kSharedMemoryTag, 65536, 0}}));
  close(devNull);
  return 0;
}
