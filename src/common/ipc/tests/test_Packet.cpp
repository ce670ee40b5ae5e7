/*
 * Checks the packet layer from both sides: what SendMessage and SendPacket put on the wire, and
 * what ParsePacket and ReceivePacket accept or refuse. Raw helpers stand in for one end, so that a
 * test can read exact bytes or forge broken ones, while the round trip uses real sockets at both
 * ends. Descriptors come from a pipe or a shared-memory object, so a received one can be proved to
 * work, and leaks show as a change in the lowest free descriptor number.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/ipc/Packet.h"
#include "common/ipc/Reader.h"
#include "common/ipc/Serialize.h"
#include "common/ipc/SharedMemory.h"
#include "common/ipc/Socket.h"
#include "common/ipc/Writer.h"
#include "common/ipc/tests/IpcTestSupport.h"
#include "common/ipc/tests/RawPackets.h"

namespace {

using Bytes = std::vector<uint8_t>;
using TestSupport::ExpectDrop;
using TestSupport::Header;
using TestSupport::LowestFreeFd;
using TestSupport::ReceiveRaw;
using TestSupport::SendRaw;

// Both ends are owned, so a test that returns early through an ASSERT still closes them.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    read.Reset(fds[0]);
    write.Reset(fds[1]);
  }
  IPC::UniqueFd read;
  IPC::UniqueFd write;
};

// Neighbouring bytes differ and the sequence repeats after 256, so a lost byte or a small shift
// shows: it runs 1, 8, 15 and so on, and index 37 wraps from 260 to 4.
Bytes Pattern(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + 1);
  return bytes;
}

// What one packet should hold; payload leaves out the header, the descriptor block and the flag
// byte.
struct Expected {
  std::size_t payload;
  std::size_t handles;
  bool more;
};

TEST(Packet, MessagesAreCutIntoPacketsWithTheirHandlesFirst) {
  struct Case {
    std::size_t bytes;
    std::size_t handles;
    std::vector<Expected> packets;
  };
  // The sizes sit on the limits of 4096 bytes and 8 handles. 4096 bytes fit one packet and 4097
  // need a second for a single byte, while 9 handles force a second packet that has no payload
  // left to carry.
  const Case cases[] = {
      {4096, 0, {{4096, 0, false}}},
      {4097, 0, {{4096, 0, true}, {1, 0, false}}},
      {100, 9, {{100, 8, true}, {0, 1, false}}},
      {4096, 8, {{4096, 8, false}}},
      {5000, 16, {{4096, 8, true}, {904, 8, false}}},
      {9000, 1, {{4096, 1, true}, {4096, 0, true}, {808, 0, false}}},
  };
  Pipe pipe;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes, " << c.handles << " handles");
    auto [sender, receiver] = IPC::Socket::CreatePair();
    IPC::Writer writer;
    Bytes data = Pattern(c.bytes);
    writer.WriteData(data.data(), data.size());
    // The same descriptor may be lent many times; each copy arrives as a descriptor of its own, so
    // the count still tells.
    for (std::size_t i = 0; i < c.handles; ++i)
      writer.WriteHandle(IPC::DescriptorRef{pipe.write.Get()});
    sender.SendMessage(writer);

    Bytes joined;
    for (const Expected& e : c.packets) {
      TestSupport::RawPacket packet = ReceiveRaw(receiver.Fd());
      // 17 is the 16-byte header plus the flag byte, the least a packet can be. The reads below
      // rely on it, hence ASSERT.
      ASSERT_GE(packet.bytes.size(), 17u);
      uint32_t blockLength = IPC::LoadLE32(&packet.bytes[4]);
      EXPECT_EQ(IPC::LoadLE32(&packet.bytes[0]), IPC::kPacketMagic);
      // Each of these records takes 5 bytes and the end marker 1, rounded up to a multiple of 16:
      // one handle gives 6, so 16, and eight give 41, so 48.
      EXPECT_EQ(blockLength, e.handles == 0 ? 0u : (e.handles * 5 + 1 + 15) / 16 * 16);
      EXPECT_EQ(packet.bytes[16 + blockLength] != 0, e.more);
      EXPECT_EQ(packet.bytes.size() - 17 - blockLength, e.payload);
      EXPECT_EQ(packet.fds.size(), e.handles);
      joined.insert(joined.end(), packet.bytes.begin() + 17 + blockLength, packet.bytes.end());
    }
    EXPECT_EQ(joined, data);
  }
}

TEST(Packet, DescriptorRecordsCarryTagSizeAndMode) {
  struct Case {
    IPC::DescriptorRef handle;
    Bytes block;
  };
  Pipe pipe;
  const int fd = pipe.write.Get();
  // A record is a tag byte and four flag bytes, then eight bytes of size for shared memory or four
  // of mode for a host file, low byte first: 0x1B6 becomes B6 01 00 00. 0xFF ends the list and
  // zeros pad it. The three blocks use 6, 14 and 10 bytes, so each pads to 16.
  const Case cases[] = {
      {{fd, IPC::kOtherDescriptorTag, 0, 0}, {13, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{fd, IPC::kSharedMemoryTag, 0x1122334455667788ull, 0},
       {7, 0, 0, 0, 0, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xFF, 0, 0}},
      {{fd, IPC::kHostFileTag, 0, 0x1B6},
       {2, 0, 0, 0, 0, 0xB6, 0x01, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.handle.tag);
    auto [sender, receiver] = IPC::Socket::CreatePair();
    IPC::SendPacket(sender.Fd(), false, &c.handle, 1, nullptr, 0);
    TestSupport::RawPacket packet = ReceiveRaw(receiver.Fd());
    ASSERT_EQ(packet.bytes.size(), 16u + 16u + 1u);
    EXPECT_EQ(Bytes(packet.bytes.begin() + 16, packet.bytes.begin() + 32), c.block);
    EXPECT_EQ(packet.fds.size(), 1u);
  }
}

TEST(Packet, MessageRoundTripKeepsDataAndWorkingHandles) {
  auto [sender, receiver] = IPC::Socket::CreatePair();
  Pipe pipe;
  IPC::UniqueFd memoryFd = IPC::SharedMemory::Create(8192);
  ASSERT_TRUE(memoryFd.Valid());
  IPC::SharedMemory memory = IPC::SharedMemory::Map(std::move(memoryFd), 8192);
  // Written before the send and looked for through the second mapping, which shows that both map
  // the same pages and not a copy.
  static_cast<char*>(memory.Base())[100] = 'x';

  IPC::Writer writer;
  writer.Write<uint32_t>(0x50007);
  // Large enough for three packets, and the nine handles below need two, so the receiver has to
  // join both data and handles across packets.
  Bytes data = Pattern(10000);
  writer.Write<std::vector<uint8_t>>(data);
  writer.WriteHandle(memory.Ref());
  for (int i = 0; i < 8; ++i) {
    // The mode carries the index, so the receiving loop can tell that the handles kept their
    // order.
    writer.WriteHandle(IPC::DescriptorRef{pipe.write.Get(), IPC::kHostFileTag, 0, uint32_t(i)});
  }
  sender.SendMessage(writer);

  IPC::Reader reader;
  EXPECT_EQ(receiver.ReceiveMessage(reader), 0x50007u);
  EXPECT_EQ(reader.Read<std::vector<uint8_t>>(), data);
  IPC::Descriptor received = reader.ReadHandle();
  EXPECT_EQ(received.tag, IPC::kSharedMemoryTag);
  EXPECT_EQ(received.size, 8192u);
  EXPECT_TRUE(TestSupport::IsCloseOnExec(received.fd.Get()));
  IPC::SharedMemory mapped = IPC::SharedMemory::Map(std::move(received.fd), received.size);
  EXPECT_EQ(static_cast<char*>(mapped.Base())[100], 'x');
  for (uint32_t i = 0; i < 8; ++i) {
    IPC::Descriptor file = reader.ReadHandle();
    EXPECT_EQ(file.tag, IPC::kHostFileTag);
    EXPECT_EQ(file.mode, i);
    EXPECT_TRUE(TestSupport::IsCloseOnExec(file.fd.Get()));
    // A different byte for each handle goes in through the received descriptor and comes out of
    // the original pipe, which proves that it refers to the same open pipe.
    char byte = char('a' + i);
    EXPECT_EQ(write(file.fd.Get(), &byte, 1), 1);
    char echoed = 0;
    EXPECT_EQ(read(pipe.read.Get(), &echoed, 1), 1);
    EXPECT_EQ(echoed, byte);
  }
  reader.CheckEndRead();
}

// fds is how many descriptors accompany the packet, chosen apart from the number of records in its
// block so that the two can disagree.
struct ParseCase {
  const char* name;
  Bytes packet;
  std::size_t fds;
  const char* message;
};

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Packet, MalformedPacketsAreRefusedAndLeaveTheReaderAlone) {
  const Bytes oneRecord = {13, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes nineRecords;
  // Nine records of 5 bytes make 45; the resize below pads them to the 48 that the header
  // announces.
  for (int i = 0; i < 9; ++i) nineRecords = Concat(nineRecords, {13, 0, 0, 0, 0});
  nineRecords.resize(48, 0);
  // Each case breaks one rule. A block length of 0xFFFFFFF0 is -16 when read as signed, and adding
  // the 16 header bytes wraps to 0 in 32 bits. A block of 16 in a 32-byte packet leaves no byte
  // for the flag. The cut blocks end inside a field: length 3 holds two of four flag bytes, 8
  // holds three of eight size bytes, and 7 holds two of four mode bytes.
  const ParseCase cases[] = {
      {"shorter than a header", Bytes{0x01, 0xde, 0xc0, 0xd3, 0, 0, 0, 0, 0, 0}, 0,
       "IPC: Message with invalid header"},
      {"no room for the flag", Header(0), 0, "IPC: Message with invalid header"},
      {"wrong magic", Concat(Header(0, 0xd3c0de02), {0}), 0, "IPC: Message with invalid header"},
      {"negative block length", Concat(Header(0xFFFFFFF0), {0, 1, 2, 3}), 0,
       "IPC: Message with invalid header"},
      {"block over the flag", Concat(Header(16), oneRecord), 1, "IPC: Message with invalid header"},
      {"unknown tag",
       Concat(Header(16), Concat({5, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0})), 1,
       "IPC: Unrecognized descriptor tag in message: 05"},
      {"flags cut", Concat(Header(3), {13, 0, 0, 0}), 1,
       "IPC: Descriptor flags missing from message"},
      {"size cut", Concat(Header(8), {7, 0, 0, 0, 0, 1, 2, 3, 0}), 1,
       "IPC: Shared memory size missing from message"},
      {"mode cut", Concat(Header(7), {2, 0, 0, 0, 0, 1, 2, 0}), 1,
       "IPC: Host file mode missing from message"},
      {"record without descriptor", Concat(Header(16), Concat(oneRecord, {0})), 0,
       "IPC: Descriptors do not match the descriptor block of the message"},
      {"descriptor without record", Concat(Header(0), {0}), 1,
       "IPC: Descriptors do not match the descriptor block of the message"},
      {"nine records", Concat(Header(48), Concat(nineRecords, {0})), 8,
       "IPC: Descriptors do not match the descriptor block of the message"},
  };
  Pipe pipe;
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<IPC::UniqueFd, IPC::kMaxPacketHandles> fds;
    // Duplicates, because the array closes what it holds and the pipe must keep its own end for
    // the next case.
    for (std::size_t i = 0; i < c.fds; ++i)
      fds[i].Reset(fcntl(pipe.read.Get(), F_DUPFD_CLOEXEC, 0));
    IPC::Reader reader;
    IPC::PacketParse parse =
        IPC::ParsePacket(c.packet, std::span<IPC::UniqueFd>(fds.data(), c.fds), reader);
    EXPECT_EQ(IPC::PacketErrorMessage(parse), c.message);
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_EQ(reader.HandlesLeft(), 0u);
    // A refused packet leaves the descriptors with the caller, who still has to close them.
    for (std::size_t i = 0; i < c.fds; ++i) EXPECT_TRUE(fds[i].Valid());
  }
}

TEST(Packet, ValidPacketMovesItsDescriptorsIntoTheReader) {
  Pipe pipe;
  std::array<IPC::UniqueFd, 1> fds{IPC::UniqueFd(fcntl(pipe.read.Get(), F_DUPFD_CLOEXEC, 0))};
  // Noted before the parse empties the slot; the reader must hand back this very number, moved and
  // not duplicated.
  const int fd = fds[0].Get();
  Bytes packet =
      Concat(Header(16), {13, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 'b'});
  IPC::Reader reader;
  IPC::PacketParse parse = IPC::ParsePacket(packet, fds, reader);
  EXPECT_EQ(parse.error, IPC::PacketError::None);
  EXPECT_TRUE(parse.moreFollows);
  EXPECT_EQ(reader.Size(), 2u);
  EXPECT_FALSE(fds[0].Valid());
  EXPECT_EQ(reader.ReadHandle().fd.Get(), fd);
}

TEST(Packet, RejectedPacketsCloseWhatTheyCarried) {
  Pipe pipe;
  // Taken once the pipe is open, because the pipe outlives the final check.
  const int baseline = LowestFreeFd();
  {
    auto [sender, receiver] = IPC::Socket::CreatePair();
    IPC::Reader reader;
    // The second record is well formed, but the first has an unknown tag. Both descriptors have
    // arrived by then, so both must be closed.
    Bytes badTag = Concat(Header(16), {5, 0, 0, 0, 0, 13, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0});
    SendRaw(sender.Fd(), badTag, {pipe.read.Get(), pipe.write.Get()});
    ExpectDrop([&] { IPC::ReceivePacket(receiver.Fd(), reader); },
               "IPC: Unrecognized descriptor tag in message: 05");

    // More descriptors than a packet may carry overflow the control buffer. User-mode emulation
    // hands over those that fit without the truncation flag; the packet is refused either way.
    std::vector<int> nine(9, pipe.write.Get());
    SendRaw(sender.Fd(), Concat(Header(0), {0}), nine);
    const bool emulated = std::string(CORVEX_EMULATOR) != "";
    ExpectDrop([&] { IPC::ReceivePacket(receiver.Fd(), reader); },
               emulated ? "IPC: Descriptors do not match the descriptor block of the message"
                        : "IPC: Recieved truncated message");

    // One byte more than the header and the receive buffer hold together, so the kernel cuts the
    // packet. The descriptor sent along still arrives and must not leak.
    SendRaw(sender.Fd(), Bytes(16 + IPC::kReceiveBufferSize + 1, 0), {pipe.write.Get()});
    ExpectDrop([&] { IPC::ReceivePacket(receiver.Fd(), reader); },
               "IPC: Recieved truncated message");
  }
  EXPECT_EQ(LowestFreeFd(), baseline);
}

TEST(Packet, AFullSizeBufferIsNotTruncated) {
  auto [sender, receiver] = IPC::Socket::CreatePair();
  Bytes packet = Concat(Header(0), {0});
  // The exact limit, one byte less than the truncated packet of the previous test. The resize
  // keeps the zero flag byte, and that byte takes one place in the buffer, hence the - 1 below.
  packet.resize(16 + IPC::kReceiveBufferSize, 'z');
  SendRaw(sender.Fd(), packet);
  IPC::Reader reader;
  EXPECT_FALSE(IPC::ReceivePacket(receiver.Fd(), reader));
  EXPECT_EQ(reader.Size(), IPC::kReceiveBufferSize - 1);
}

TEST(Packet, ClosedPeerAndSilenceDrop) {
  IPC::Reader reader;
  {
    auto [sender, receiver] = IPC::Socket::CreatePair();
    // The sender is still open here, so the wait ends by the timeout; closing it afterwards gives
    // the other message on the same socket.
    receiver.SetReceiveTimeout(std::chrono::milliseconds(50));
    ExpectDrop([&] { receiver.ReceiveMessage(reader); },
               "IPC: Timed out while waiting for VM message");
    sender.Close();
    ExpectDrop([&] { receiver.ReceiveMessage(reader); }, "IPC: Socket closed by remote end");
  }
  {
    auto [sender, receiver] = IPC::Socket::CreatePair();
    receiver.Close();
    IPC::Writer writer;
    writer.Write<uint32_t>(1);
    // A signal would end the test program here.
    ExpectDrop([&] { sender.SendMessage(writer); }, "IPC: Failed to send message: Broken pipe");
  }
}

TEST(Packet, MessagesNeedAnIdAndValidHandles) {
  auto [sender, receiver] = IPC::Socket::CreatePair();
  // Two bytes travel as a valid packet but fall short of the four-byte id, so the drop comes from
  // decoding and not from the transport.
  IPC::Writer shortMessage;
  shortMessage.Write<uint8_t>(1);
  shortMessage.Write<uint8_t>(2);
  sender.SendMessage(shortMessage);
  IPC::Reader reader;
  ExpectDrop([&] { receiver.ReceiveMessage(reader); }, "IPC: Unexpected end of message");

  IPC::Writer invalid;
  invalid.Write<uint32_t>(1);
  // A default DescriptorRef refers to no descriptor. The writer takes it without complaint, and
  // the send is what refuses it.
  invalid.WriteHandle(IPC::DescriptorRef{});
  ExpectDrop([&] { sender.SendMessage(invalid); }, "IPC: Tried to send an invalid handle");
}

TEST(Packet, SocketPairEndsAreCloseOnExec) {
  auto [a, b] = IPC::Socket::CreatePair();
  EXPECT_TRUE(TestSupport::IsCloseOnExec(a.Fd()));
  EXPECT_TRUE(TestSupport::IsCloseOnExec(b.Fd()));
}

}  // namespace
