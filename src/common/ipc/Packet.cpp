/*
 * Sends and receives the single packets that carry a message's bytes and open descriptors over a
 * socket. SendPacket lays out header, descriptor block and more-follows flag in one stack buffer
 * and hands it to the kernel together with the caller's payload and an SCM_RIGHTS control message.
 * ReceivePacket does the reverse: it takes ownership of the arrived descriptors, rejects truncated
 * or empty receives, then lets ParsePacket check the bytes and append to the Reader. A message may
 * span several packets, so the same Reader gathers them for as long as ReceivePacket returns true.
 */
#include "common/ipc/Packet.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "common/ipc/LittleEndian.h"
#include "common/ipc/Reader.h"
#include "engine/core/System.h"

namespace IPC {
namespace {

// The three sums give 13 bytes for shared memory, 9 for a host file and 5 for other handles.
// ParsePacket steps over the same sizes, so both must change together.
constexpr std::size_t kRecordTagSize = 1;
constexpr std::size_t kRecordFlagsSize = 4;
constexpr std::size_t kSharedMemoryRecordSize = kRecordTagSize + kRecordFlagsSize + 8;
constexpr std::size_t kHostFileRecordSize = kRecordTagSize + kRecordFlagsSize + 4;
constexpr std::size_t kOtherRecordSize = kRecordTagSize + kRecordFlagsSize;
constexpr std::size_t kBlockAlignment = 16;
constexpr std::size_t RoundToBlock(std::size_t n) {
  // Rounds up to a multiple of 16: 14 becomes 16, 16 stays 16 and 17 becomes 32.
  return (n + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
}
// Worst case is eight shared-memory records plus the end mark: 8 * 13 + 1 = 105, rounded to 112.
constexpr std::size_t kMaxDescriptorBlock =
    RoundToBlock(kMaxPacketHandles * kSharedMemoryRecordSize + 1);
constexpr std::size_t kControlSize = CMSG_SPACE(sizeof(int) * kMaxPacketHandles);

std::size_t RecordSize(int tag) {
  switch (tag) {
    case kSharedMemoryTag:
      return kSharedMemoryRecordSize;
    case kHostFileTag:
      return kHostFileRecordSize;
    default:
      return kOtherRecordSize;
  }
}

// The header and the rest of a packet land in one buffer per thread, made on its first receive.
uint8_t* ThreadReceiveBuffer() {
  thread_local std::unique_ptr<uint8_t[]> buffer;
  // The bytes start out uninitialised, so nothing beyond the length recvmsg reports may be read.
  // The next receive on the thread overwrites them, which is why ParsePacket copies the payload
  // into the reader.
  if (!buffer) buffer.reset(new uint8_t[kPacketHeaderSize + kReceiveBufferSize]);
  return buffer.get();
}

std::string ErrnoText(int error) { return std::generic_category().message(error); }

}  // namespace

void SendPacket(int fd, bool moreFollows, const DescriptorRef* handles, std::size_t count,
                const uint8_t* payload, std::size_t length) {
  // The fixed head and control arrays below are sized for these limits, so this check has to come
  // before they are filled.
  if (count > kMaxPacketHandles || length > kMaxPacketPayload) {
    Sys::Error("IPC: Packet of %zu handles and %zu bytes exceeds the packet limits", count, length);
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (handles[i].fd == -1) Sys::Drop("IPC: Tried to send an invalid handle");
  }

  // Zero-filling supplies the two zero header words, each record's flags word and the padding
  // after the end mark, none of which is written later.
  std::array<uint8_t, kPacketHeaderSize + kMaxDescriptorBlock + 1> head{};
  std::size_t blockLength = 0;
  if (count != 0) {
    std::size_t records = 0;
    for (std::size_t i = 0; i < count; ++i) records += RecordSize(handles[i].tag);
    // The extra byte is the end mark. One shared-memory handle gives 13 + 1 = 14, hence a block of
    // 16; two give 27, hence 32.
    blockLength = RoundToBlock(records + 1);
  }
  StoreLE32(&head[0], kPacketMagic);
  StoreLE32(&head[4], uint32_t(blockLength));
  uint8_t* record = &head[kPacketHeaderSize];
  for (std::size_t i = 0; i < count; ++i) {
    record[0] = uint8_t(handles[i].tag);  // the flags word after it stays 0
    if (handles[i].tag == kSharedMemoryTag) {
      StoreLE64(record + kRecordTagSize + kRecordFlagsSize, handles[i].size);
    } else if (handles[i].tag == kHostFileTag) {
      StoreLE32(record + kRecordTagSize + kRecordFlagsSize, handles[i].mode);
    }
    record += RecordSize(handles[i].tag);
  }
  if (count != 0) *record = kDescriptorBlockEnd;
  // The flag follows the padded block, not the last record. Without handles blockLength is 0 and
  // it lands right after the header.
  head[kPacketHeaderSize + blockLength] = moreFollows ? 1 : 0;

  iovec buffers[2];
  buffers[0].iov_base = head.data();
  buffers[0].iov_len = kPacketHeaderSize + blockLength + 1;
  buffers[1].iov_base = const_cast<uint8_t*>(payload);
  buffers[1].iov_len = length;
  msghdr message{};
  message.msg_iov = buffers;
  // An empty payload is left out of the vector, so its pointer is not used when length is 0.
  message.msg_iovlen = length != 0 ? 2 : 1;

  alignas(cmsghdr) unsigned char control[kControlSize];
  if (count != 0) {
    std::memset(control, 0, sizeof(control));
    message.msg_control = control;
    // Covers just the descriptors in use, not the whole buffer. It must be set before
    // CMSG_FIRSTHDR, which reads it to decide whether a header fits.
    message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
    cmsghdr* rights = CMSG_FIRSTHDR(&message);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * count);
    unsigned char* fds = CMSG_DATA(rights);
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(fds + i * sizeof(int), &handles[i].fd, sizeof(int));
    }
  }

  ssize_t sent;
  // A signal can interrupt the call before anything is sent, so the whole packet is tried again.
  // The socket keeps packet boundaries, so there is no partial send to resume.
  do {
    sent = sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) Sys::Drop("IPC: Failed to send message: %s", ErrnoText(errno));
}

bool ReceivePacket(int fd, Reader& reader) {
  uint8_t* buffer = ThreadReceiveBuffer();
  iovec bufferVector;
  bufferVector.iov_base = buffer;
  bufferVector.iov_len = kPacketHeaderSize + kReceiveBufferSize;
  alignas(cmsghdr) unsigned char control[kControlSize];
  msghdr message{};
  message.msg_iov = &bufferVector;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);

  ssize_t received;
  do {
    received = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received < 0) {
    // Saved at once, since later calls may overwrite errno.
    int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) {
      Sys::Drop("IPC: Timed out while waiting for VM message");
    }
    Sys::Drop("IPC: Failed to receive message: %s", ErrnoText(error));
  }

  // Arrived descriptors are already open in this process, so they get owners before any check can
  // reject the packet.
  std::array<UniqueFd, kMaxPacketHandles> fds;
  std::size_t fdCount = 0;
  for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
    if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS) continue;
    // Removing the control header's length leaves the descriptor bytes: 8 bytes are two 4-byte
    // descriptors.
    std::size_t n = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    const unsigned char* data = CMSG_DATA(part);
    for (std::size_t i = 0; i < n; ++i) {
      int receivedFd;
      std::memcpy(&receivedFd, data + i * sizeof(int), sizeof(int));
      // The control buffer holds at most kMaxPacketHandles; an extra one is closed at once.
      UniqueFd owned(receivedFd);
      if (fdCount < kMaxPacketHandles) fds[fdCount++] = std::move(owned);
    }
  }

  auto closeAll = [&] {
    for (UniqueFd& owned : fds) owned.Close();
  };
  if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
    closeAll();
    Sys::Drop("IPC: Recieved truncated message");
  }
  // SendPacket writes at least 17 bytes, so a zero-length receive means the peer has closed.
  if (received == 0) {
    closeAll();
    Sys::Drop("IPC: Socket closed by remote end");
  }
  PacketParse parse = ParsePacket(std::span<const uint8_t>(buffer, std::size_t(received)),
                                  std::span<UniqueFd>(fds.data(), fdCount), reader);
  if (parse.error != PacketError::None) {
    closeAll();
    Sys::Drop(PacketErrorMessage(parse));
  }
  return parse.moreFollows;
}

// Validates everything before touching reader or fds, which is what leaves both unchanged on
// failure. Records are collected in a local array first, then paired with the descriptors by
// index.
PacketParse ParsePacket(std::span<const uint8_t> packet, std::span<UniqueFd> fds, Reader& reader) {
  struct Record {
    int tag;
    uint64_t size;
    uint32_t mode;
  };
  // Read unsigned, so that a length near 2^32 cannot pass as negative.
  if (packet.size() < kPacketHeaderSize + 1 || LoadLE32(&packet[0]) != kPacketMagic) {
    return {PacketError::InvalidHeader};
  }
  const uint32_t blockLength = LoadLE32(&packet[4]);
  // The size check above keeps this subtraction from wrapping. The 1 reserves the flag byte: a
  // 33-byte packet allows a block of at most 16.
  if (blockLength > packet.size() - kPacketHeaderSize - 1) return {PacketError::InvalidHeader};

  std::array<Record, kMaxPacketHandles> records;
  std::size_t recordCount = 0;
  const uint8_t* cursor = packet.data() + kPacketHeaderSize;
  const uint8_t* const blockEnd = cursor + blockLength;
  // The end mark stops the loop and whatever follows it in the block is ignored. A block that ends
  // exactly after a record is accepted without a mark.
  while (cursor < blockEnd) {
    const uint8_t tag = *cursor++;
    if (tag == kDescriptorBlockEnd) break;
    if (tag != kSharedMemoryTag && tag != kOtherDescriptorTag && tag != kHostFileTag) {
      return {PacketError::UnknownTag, tag};
    }
    if (std::size_t(blockEnd - cursor) < kRecordFlagsSize) return {PacketError::FlagsMissing};
    // The flags word must be present, but its value is not looked at.
    cursor += kRecordFlagsSize;
    Record record{tag, 0, 0};
    if (tag == kSharedMemoryTag) {
      if (std::size_t(blockEnd - cursor) < 8) return {PacketError::SizeMissing};
      record.size = LoadLE64(cursor);
      cursor += 8;
    } else if (tag == kHostFileTag) {
      if (std::size_t(blockEnd - cursor) < 4) return {PacketError::ModeMissing};
      record.mode = LoadLE32(cursor);
      cursor += 4;
    }
    // Refuses a ninth record before it would be stored past the end of the array.
    if (recordCount == kMaxPacketHandles) return {PacketError::DescriptorMismatch};
    records[recordCount++] = record;
  }
  if (recordCount != fds.size()) return {PacketError::DescriptorMismatch};

  const uint8_t* flag = packet.data() + kPacketHeaderSize + blockLength;
  // A 133-byte packet with a 16-byte block leaves 133 - 16 - 16 - 1 = 100 payload bytes.
  const std::size_t payloadLength = packet.size() - kPacketHeaderSize - blockLength - 1;
  // The limit counts what earlier packets of the message already added. Comparing with the room
  // left avoids a sum that could overflow.
  if (payloadLength > kMaxMessageSize - reader.Size()) return {PacketError::MessageTooLarge};
  reader.AppendData(flag + 1, payloadLength);
  for (std::size_t i = 0; i < recordCount; ++i) {
    reader.AppendHandle({std::move(fds[i]), records[i].tag, records[i].size, records[i].mode});
  }
  return {PacketError::None, 0, *flag != 0};
}

std::string PacketErrorMessage(const PacketParse& parse) {
  switch (parse.error) {
    case PacketError::None:
      break;
    case PacketError::InvalidHeader:
      return "IPC: Message with invalid header";
    case PacketError::UnknownTag:
      return Str::Format("IPC: Unrecognized descriptor tag in message: %02x", parse.tag);
    case PacketError::FlagsMissing:
      return "IPC: Descriptor flags missing from message";
    case PacketError::SizeMissing:
      return "IPC: Shared memory size missing from message";
    case PacketError::ModeMissing:
      return "IPC: Host file mode missing from message";
    case PacketError::DescriptorMismatch:
      return "IPC: Descriptors do not match the descriptor block of the message";
    case PacketError::MessageTooLarge:
      return Str::Format("IPC: Message larger than %zu bytes", kMaxMessageSize);
  }
  return "IPC: No error";
}

}  // namespace IPC
