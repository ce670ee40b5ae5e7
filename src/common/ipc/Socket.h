// One end of a module connection: a SOCK_SEQPACKET socket that carries whole messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>

#include "common/ipc/UniqueFd.h"

namespace IPC {

class Reader;
class Writer;

// Used by one thread at a time. Moved, never copied; destroying it closes the socket.
class Socket {
 public:
  Socket() = default;
  explicit Socket(UniqueFd fd) : fd_(std::move(fd)) {}

  // A connected pair, both ends close-on-exec. Drops when the system refuses.
  [[nodiscard]] static std::pair<Socket, Socket> CreatePair();

  int Fd() const { return fd_.Get(); }
  bool IsOpen() const { return fd_.Valid(); }
  UniqueFd Release() { return std::move(fd_); }
  void Close() { fd_.Close(); }

  // Sends the writer's data and handles as one message: the handles go out with the first
  // packets, at most kMaxPacketHandles and kMaxPacketPayload bytes per packet.
  void SendMessage(const Writer& writer) const;
  // Receives packets until one without the more-follows flag into reader (emptied first) and
  // returns the message id, leaving reader positioned after it.
  uint32_t ReceiveMessage(Reader& reader) const;
  // Every later receive drops with a timeout when nothing arrives for this long; zero waits for
  // ever.
  void SetReceiveTimeout(std::chrono::microseconds timeout) const;

 private:
  UniqueFd fd_;
};

}  // namespace IPC
