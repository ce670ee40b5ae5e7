// Hands arbitrary datagrams to both sides' Netchan_Process, the path every packet from the network
// takes. The first byte splits the input into several datagrams so that reassembly state carries
// from one to the next. Storage is sized exactly, so any access outside it is a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/network/Message.h"
#include "engine/network/Netchan.h"

namespace {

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
  if (size == 0) return 0;
  size_t pieces = 1 + data[0] % 8;
  ++data;
  --size;
  size_t step = size / pieces + 1;
  for (size_t offset = 0; offset < size; offset += step) {
    size_t length = size - offset < step ? size - offset : step;
    // A small receiving buffer exercises the refusal of messages that do not fit.
    int capacity = (data[offset] & 1) ? Net::kNetchanReceiveSize : 2048;
    Feed(client.get(), data + offset, length, capacity);
    Feed(server.get(), data + offset, length, capacity);
  }
  return 0;
}
