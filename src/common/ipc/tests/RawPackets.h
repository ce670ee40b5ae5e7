// Sending and receiving packets below the transport, to inspect and forge the wire format.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/ipc/LittleEndian.h"
#include "common/ipc/UniqueFd.h"

namespace TestSupport {

// One packet as the kernel delivered it, header and descriptor block included. The descriptors are
// owned and close with the struct.
struct RawPacket {
  std::vector<uint8_t> bytes;
  std::vector<IPC::UniqueFd> fds;
  // The msg_flags of the receive, where the kernel reports truncation.
  int flags = 0;
};

inline void SendRaw(int socket, const std::vector<uint8_t>& bytes,
                    const std::vector<int>& fds = {}) {
  iovec buffer{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  msghdr message{};
  message.msg_iov = &buffer;
  message.msg_iovlen = 1;
  std::vector<unsigned char> control(CMSG_SPACE(sizeof(int) * fds.size()));
  // Without descriptors msg_control stays null, so the packet carries no control message at all.
  if (!fds.empty()) {
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts. With the buffer's size
    // here, the kernel could take the padding for another descriptor.
    rights->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
    std::memcpy(CMSG_DATA(rights), fds.data(), sizeof(int) * fds.size());
  }
  // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the test
  // program.
  if (sendmsg(socket, &message, MSG_NOSIGNAL) < 0) std::perror("sendmsg");
}

inline RawPacket ReceiveRaw(int socket) {
  RawPacket packet;
  packet.bytes.resize(1 << 18);
  iovec buffer{packet.bytes.data(), packet.bytes.size()};
  std::vector<unsigned char> control(CMSG_SPACE(sizeof(int) * 64));
  msghdr message{};
  message.msg_iov = &buffer;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t n = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  // Shrinks the buffer to what arrived; a failed receive yields an empty packet.
  packet.bytes.resize(n < 0 ? 0 : std::size_t(n));
  packet.flags = message.msg_flags;
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
    // The length covers the control header too. Taking CMSG_LEN(0) off leaves the descriptors: 32
    // bytes are 8 of them.
    std::size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(part) + i * sizeof(int), sizeof(int));
      packet.fds.emplace_back(fd);
    }
  }
  return packet;
}

// A packet header with descriptor block length blockLength.
inline std::vector<uint8_t> Header(uint32_t blockLength, uint32_t magic = 0xd3c0de01) {
  // Bytes 8 to 15 stay zero; the magic and the block length fill the first eight.
  std::vector<uint8_t> bytes(16, 0);
  IPC::StoreLE32(&bytes[0], magic);
  IPC::StoreLE32(&bytes[4], blockLength);
  return bytes;
}

}  // namespace TestSupport
