// One packet of the IPC transport over a SOCK_SEQPACKET socket.
//
// Layout (integers little-endian):
//   0   u32  magic 0xd3c0de01
//   4   u32  L, length of the descriptor block (0 when the packet carries no handles)
//   8   u32  0
//   12  u32  0
//   16  L    descriptor block: one record per handle, then 0xFF, then zeros up to L
//   16+L u8  more-follows flag: nonzero when another packet of the same message follows
//   17+L     payload, 0 to 4096 bytes of the message data
// A record is the tag (1 byte) and a flags word (u32, sent as 0), then for tag 7 the u64 size
// and for tag 2 the u32 mode. The descriptors themselves travel as one SCM_RIGHTS control
// message, in record order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/ipc/Descriptor.h"

namespace IPC {

class Reader;

constexpr uint32_t kPacketMagic = 0xd3c0de01;
constexpr std::size_t kPacketHeaderSize = 16;
constexpr std::size_t kMaxPacketHandles = 8;
constexpr std::size_t kMaxPacketPayload = 4096;
constexpr uint8_t kDescriptorBlockEnd = 0xFF;
// Each receiving thread's buffer for what follows the header; a longer packet arrives truncated.
constexpr std::size_t kReceiveBufferSize = 131320;
// The most data one received message may gather, so that a peer that never clears the
// more-follows flag cannot exhaust memory.
constexpr std::size_t kMaxMessageSize = std::size_t(64) << 20;

// Writes one packet of at most kMaxPacketHandles handles and kMaxPacketPayload bytes. Drops when a
// handle is invalid or the send fails (a closed peer is an error, never SIGPIPE).
void SendPacket(int fd, bool moreFollows, const DescriptorRef* handles, std::size_t count,
                const uint8_t* payload, std::size_t length);

// Reads one packet into reader (payload appended to its data, handles to its handles) and returns
// the more-follows flag. Drops on a timeout, a closed peer or a malformed packet; descriptors of a
// rejected packet are closed first. Received descriptors are close-on-exec.
bool ReceivePacket(int fd, Reader& reader);

enum class PacketError : uint8_t {
  None,
  InvalidHeader,
  UnknownTag,
  FlagsMissing,
  SizeMissing,
  ModeMissing,
  DescriptorMismatch,  // the block names more or fewer handles than arrived
  MessageTooLarge,
};

struct PacketParse {
  PacketError error = PacketError::None;
  unsigned tag = 0;  // the offending tag of UnknownTag
  bool moreFollows = false;
};

// Decodes one received packet (header included) whose descriptors arrived in fds. On success the
// payload and one Descriptor per record are appended to reader, the descriptors moved out of fds;
// on failure reader is left as it was. Descriptors left in fds stay with the caller.
PacketParse ParsePacket(std::span<const uint8_t> packet, std::span<UniqueFd> fds, Reader& reader);
std::string PacketErrorMessage(const PacketParse& parse);

}  // namespace IPC
