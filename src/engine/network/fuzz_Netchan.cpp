// Hands arbitrary datagrams to both sides' Netchan_Process, the path every packet from the network
// takes. The input is a series of datagrams, each after a 2-byte little-endian length whose top bit
// picks a small receiving buffer, so that reassembly state carries from one to the next. Storage is
// sized exactly, so any access outside it is a sanitizer report.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/network/Message.h"
#include "engine/network/Netchan.h"

namespace {

constexpr std::size_t kLengthBytes = 2;
constexpr unsigned kSmallBufferBit = 0x8000;
constexpr int kSmallBuffer = 2048;

void Feed(netchan_t* chan, const uint8_t* data, size_t size, int capacity) {
  std::vector<uint8_t> storage(static_cast<size_t>(capacity));
  size_t length = size < storage.size() ? size : storage.size();
  if (length > 0) std::memcpy(storage.data(), data, length);
  msg_t msg;
  MSG_Init(&msg, storage.data(), capacity);
  msg.cursize = int(length);
  int before = chan->incomingSequence;
  if (Netchan_Process(chan, &msg)) {
    if (msg.cursize > msg.maxsize || msg.readcount > msg.cursize) std::abort();
    if (chan->incomingSequence <= before) std::abort();
  }
  if (chan->fragmentLength < 0 || chan->fragmentLength > Net::kMaxMessageLength) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto client = std::make_unique<netchan_t>();
  static auto server = std::make_unique<netchan_t>();
  netadr_t peer{};
  peer.type = NA_BOT;
  Netchan_Setup(client.get(), NS_CLIENT, peer, 1);
  Netchan_Setup(server.get(), NS_SERVER, peer, 1);
  while (size >= kLengthBytes) {
    const unsigned header = unsigned(data[0]) | unsigned(data[1]) << 8;
    data += kLengthBytes;
    size -= kLengthBytes;
    const size_t length = std::min<size_t>(header & ~kSmallBufferBit, size);
    const int capacity = (header & kSmallBufferBit) ? kSmallBuffer : Net::kNetchanReceiveSize;
    Feed(client.get(), data, length, capacity);
    Feed(server.get(), data, length, capacity);
    data += length;
    size -= length;
  }
  return 0;
}
