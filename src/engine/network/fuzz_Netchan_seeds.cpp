// The seed corpus of fuzz_Netchan: datagrams the netchan itself sends over loopback, from both
// sides, for a short message, a fragmented one and one that ends with an empty fragment.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"

namespace {

// Each datagram after its 2-byte little-endian length, as the target reads them.
std::string Transmit(netsrc_t side, const std::vector<std::string>& messages) {
  netadr_t loopback{};
  loopback.type = NA_LOOPBACK;
  auto chan = std::make_unique<netchan_t>();
  Netchan_Setup(chan.get(), side, loopback, 1);
  const netsrc_t receiver = side == NS_CLIENT ? NS_SERVER : NS_CLIENT;
  std::string framed;
  auto drain = [&] {
    static uint8_t buffer[Net::kNetchanReceiveSize];
    msg_t packet;
    MSG_Init(&packet, buffer, sizeof(buffer));
    netadr_t from{};
    while (NET_GetLoopPacket(receiver, &from, &packet)) {
      framed += char(packet.cursize & 0xFF);
      framed += char(packet.cursize >> 8);
      framed.append(reinterpret_cast<const char*>(packet.data), std::size_t(packet.cursize));
    }
  };
  for (const std::string& message : messages) {
    Netchan_Transmit(chan.get(), int(message.size()),
                     reinterpret_cast<const uint8_t*>(message.data()));
    drain();
    while (chan->unsentFragments) {
      Netchan_TransmitNextFragment(chan.get());
      drain();
    }
  }
  return framed;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  const std::string shortMessage = "\x05\x00\x00\x00short";
  const std::string fragmented(3000, 'f');
  const std::string endsEmpty(2 * Net::kFragmentSize, 'e');
  FuzzSupport::WriteSeed(directory, "client_short", Transmit(NS_CLIENT, {shortMessage, "again"}));
  FuzzSupport::WriteSeed(directory, "server_short", Transmit(NS_SERVER, {shortMessage}));
  FuzzSupport::WriteSeed(directory, "client_fragments", Transmit(NS_CLIENT, {fragmented}));
  FuzzSupport::WriteSeed(directory, "server_empty_fragment", Transmit(NS_SERVER, {endsEmpty}));
  return 0;
}
