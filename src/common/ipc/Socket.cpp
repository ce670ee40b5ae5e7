/*
 * Cuts a message into packets on the sending side and joins them again on the receiving side.
 * SendMessage sets a more-follows flag on each packet but the last, and ReceiveMessage keeps
 * appending to one reader until that flag is clear, then takes the id off the front. Nothing else
 * marks where a message ends, so two messages must not be interleaved on one socket.
 */
#include "common/ipc/Socket.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/ipc/Packet.h"
#include "common/ipc/Reader.h"
#include "common/ipc/Serialize.h"
#include "common/ipc/Writer.h"
#include "engine/core/System.h"

namespace IPC {

std::pair<Socket, Socket> Socket::CreatePair() {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    Sys::Drop("IPC: Failed to create socket pair: %s", std::generic_category().message(errno));
  }
  return {Socket(UniqueFd(fds[0])), Socket(UniqueFd(fds[1]))};
}

void Socket::SendMessage(const Writer& writer) const {
  const uint8_t* data = writer.Data().data();
  std::size_t bytesLeft = writer.Data().size();
  const DescriptorRef* handles = writer.Handles().data();
  std::size_t handlesLeft = writer.Handles().size();

  while (handlesLeft != 0) {
    std::size_t count = std::min(kMaxPacketHandles, handlesLeft);
    std::size_t length = std::min(kMaxPacketPayload, bytesLeft);
    // Judged before the counts go down: 5000 bytes with 16 handles give 4096 bytes and 8 handles
    // with the flag set, then 904 bytes and 8 handles without it.
    bool more = bytesLeft > kMaxPacketPayload || handlesLeft > kMaxPacketHandles;
    SendPacket(fd_.Get(), more, handles, count, data, length);
    handles += count;
    handlesLeft -= count;
    data += length;
    bytesLeft -= length;
  }
  while (bytesLeft != 0) {
    std::size_t length = std::min(kMaxPacketPayload, bytesLeft);
    SendPacket(fd_.Get(), bytesLeft > kMaxPacketPayload, nullptr, 0, data, length);
    data += length;
    bytesLeft -= length;
  }
}

uint32_t Socket::ReceiveMessage(Reader& reader) const {
  reader.Reset();
  while (ReceivePacket(fd_.Get(), reader)) {
  }
  // A message shorter than the four bytes of its id drops here.
  return reader.Read<uint32_t>();
}

void Socket::SetReceiveTimeout(std::chrono::microseconds timeout) const {
  timeval value{};
  // tv_usec must stay below a million, so whole seconds are split off: 1500000 becomes 1 s and
  // 500000 us.
  value.tv_sec = static_cast<decltype(value.tv_sec)>(timeout.count() / 1000000);
  value.tv_usec = static_cast<decltype(value.tv_usec)>(timeout.count() % 1000000);
  if (setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof(value)) != 0) {
    Sys::Drop("IPC: Failed to set the receive timeout: %s", std::generic_category().message(errno));
  }
}

}  // namespace IPC
