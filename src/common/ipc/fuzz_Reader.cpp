// Feeds arbitrary packets, with and without descriptors, to the packet parser and decodes what it
// accepts as each kind of message; also decodes the raw bytes directly. Every descriptor that came
// with a packet must be closed once the reader is gone.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "common/ipc/CommonMessages.h"
#include "common/ipc/Packet.h"
#include "common/ipc/Reader.h"
#include "common/ipc/Serialize.h"

namespace {

using StringPair = std::pair<std::string, std::string>;
using Decoders =
    std::tuple<VM::InitMsg::Arguments,
               std::tuple<std::vector<std::tuple<uint32_t, uint32_t, std::string>>, uint32_t>,
               std::tuple<std::string>, std::tuple<uint32_t, std::string, std::string>,
               std::tuple<std::vector<StringPair>>, std::tuple<bool, std::string>,
               std::tuple<std::string, std::string, uint32_t, std::string>,
               std::tuple<std::vector<uint8_t>, int32_t>,
               std::tuple<IPC::Descriptor, std::optional<uint64_t>, IPC::Descriptor>,
               std::tuple<std::vector<std::vector<uint8_t>>, std::optional<StringPair>, int64_t>>;

template <std::size_t I = 0>
void DecodeAs(std::size_t kind, IPC::Reader& reader) {
  if constexpr (I < std::tuple_size_v<Decoders>) {
    if (kind != I) return DecodeAs<I + 1>(kind, reader);
    std::tuple_element_t<I, Decoders> values;
    if (IPC::ReadMembers(reader, values) == IPC::ReadError::None) (void)reader.TryCheckEndRead();
  }
}

int LowestFreeFd() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // Two bytes choose the descriptor count and the decoder; with fewer, size - 2 below would wrap
  // around.
  if (size < 2) return 0;
  // The + 1 makes the full count reachable: with a limit of 8, byte 8 gives 8 descriptors and byte
  // 9 gives none.
  const std::size_t fdCount = data[0] % (IPC::kMaxPacketHandles + 1);
  const std::size_t kind = data[1] % std::tuple_size_v<Decoders>;
  std::span<const uint8_t> packet(data + 2, size - 2);
  const int baseline = LowestFreeFd();
  {
    std::array<IPC::UniqueFd, IPC::kMaxPacketHandles> fds;
    for (std::size_t i = 0; i < fdCount; ++i) fds[i].Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    IPC::Reader reader;
    // An accepted packet moves its descriptors into reader, a refused one leaves them in fds. Both
    // end with this block, before the final count.
    IPC::PacketParse parse =
        IPC::ParsePacket(packet, std::span<IPC::UniqueFd>(fds.data(), fdCount), reader);
    if (parse.error == IPC::PacketError::None) {
      uint32_t id;
      if (reader.TryRead(id) == IPC::ReadError::None) DecodeAs(kind, reader);
    } else {
      (void)IPC::PacketErrorMessage(parse);
    }

    // The second pass skips the packet framing, so the decoders also see bytes and handles that
    // ParsePacket would have refused. No id is read first, and the arguments start at the first
    // byte.
    IPC::Reader raw;
    raw.AppendData(packet.data(), packet.size());
    for (std::size_t i = 0; i < fdCount; ++i) {
      raw.AppendHandle({IPC::UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC)), data[0], 0, 0});
    }
    DecodeAs(kind, raw);
  }
  // open returns the lowest free number, so a descriptor left open at or below the baseline shifts
  // the result: with a baseline of 5, a leaked 5 makes this 6.
  if (LowestFreeFd() != baseline) std::abort();
  return 0;
}
