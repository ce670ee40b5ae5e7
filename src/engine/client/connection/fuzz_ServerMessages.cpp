// Arbitrary server messages from the connected server. An input is a state byte (the connection
// state, CA_CONNECTED to CA_ACTIVE) and the message after the netchan header. Whatever it holds,
// the client must read it or drop the connection, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/client/connection/FuzzClient.h"
#include "engine/client/connection/ServerPackets.h"
#include "engine/network/Message.h"
#include "engine/network/Netchan.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzClient::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static uint8_t storage[Net::kNetchanReceiveSize];
  FuzzClient::Connect(connstate_t(CA_CONNECTED + data[0] % (CA_ACTIVE - CA_CONNECTED + 1)));
  const size_t length = std::min(size - 1, sizeof(storage) - Net::kNetchanHeaderLength);
  const uint8_t sequence[Net::kNetchanHeaderLength] = {1, 0, 0, 0};
  std::memcpy(storage, sequence, sizeof(sequence));
  std::memcpy(storage + sizeof(sequence), data + 1, length);
  msg_t message;
  MSG_Init(&message, storage, sizeof(storage));
  message.cursize = int(sizeof(sequence) + length);
  try {
    CL_PacketEvent(FuzzClient::ServerAddress(), &message);
  } catch (const Sys::DropErr&) {
  }
  return 0;
}
