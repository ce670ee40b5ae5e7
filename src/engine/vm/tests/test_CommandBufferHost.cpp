#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ipc/LittleEndian.h"
#include "common/ipc/tests/IpcTestSupport.h"
#include "common/vm/CommandBufferWriter.h"
#include "engine/vm/CommandBufferHost.h"

namespace {

using TestSupport::ExpectDrop;

class RecordingHost : public IPC::CommandBufferHost {
 public:
  RecordingHost() : CommandBufferHost("client") {}
  std::vector<std::string> records;  // "major minor" and the argument bytes

 protected:
  void HandleCommand(uint32_t major, uint32_t minor, IPC::Reader& reader) override {
    std::string bytes(reader.BytesLeft(), '\0');
    reader.ReadData(bytes.data(), bytes.size());
    records.push_back(std::to_string(major) + " " + std::to_string(minor) + " " + bytes);
  }
};

// A ring of dataSize bytes whose header and data the test writes by hand, handed to the host.
class CommandBufferTest : public ::testing::Test {
 protected:
  void HandOver(std::size_t objectSize) {
    IPC::UniqueFd fd = IPC::SharedMemory::Create(objectSize);
    IPC::UniqueFd copy(fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
    memory_ = IPC::SharedMemory::Map(std::move(fd), objectSize);
    // An empty ring, as the module sets it up.
    if (objectSize > IPC::kCommandBufferHeaderSize + 4) SetWriter(4);
    IPC::Reader reader;
    reader.AppendHandle(IPC::Descriptor{std::move(copy), IPC::kSharedMemoryTag, objectSize, 0});
    host_.Syscall(0, reader, channel_);
    Answered();
  }
  void Consume() {
    IPC::Reader reader;
    host_.Syscall(1, reader, channel_);
    Answered();
  }
  void Answered() {
    IPC::Reader reply;
    EXPECT_EQ(peer_.ReceiveMessage(reply), IPC::kReplyId);
  }
  uint8_t* Data() { return static_cast<uint8_t*>(memory_.Base()) + IPC::kCommandBufferHeaderSize; }
  void SetWriter(uint32_t offset) {
    IPC::StoreLE32(static_cast<uint8_t*>(memory_.Base()) + IPC::kCommandBufferWriterOffsetAt,
                   offset);
  }
  uint32_t ReaderOffset() {
    return IPC::LoadLE32(static_cast<uint8_t*>(memory_.Base()) + IPC::kCommandBufferReaderOffsetAt);
  }
  // A record at data offset "at": length, then the id and bytes, wrapping at size.
  void PutRecord(uint32_t at, uint32_t size, uint32_t id, const std::string& bytes) {
    std::vector<uint8_t> record(8 + bytes.size());
    IPC::StoreLE32(record.data(), uint32_t(4 + bytes.size()));
    IPC::StoreLE32(record.data() + 4, id);
    std::memcpy(record.data() + 8, bytes.data(), bytes.size());
    for (std::size_t i = 0; i < record.size(); ++i) Data()[(at + i) % size] = record[i];
  }

  IPC::SharedMemory memory_;
  RecordingHost host_;
  IPC::Channel channel_;
  IPC::Socket peer_;

 public:
  CommandBufferTest() {
    auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
    channel_.Reset(std::move(engineEnd));
    peer_ = std::move(moduleEnd);
  }
};

TEST_F(CommandBufferTest, RecordsRunInOrderAndWrapAtTheEnd) {
  constexpr uint32_t kSize = 64;
  HandOver(IPC::kCommandBufferHeaderSize + kSize);
  Consume();  // empty: the writer stands 4 past the reader
  EXPECT_TRUE(host_.records.empty());

  // A record of n = 5 (id and one byte) advances the reader by 12.
  PutRecord(4, kSize, IPC::Id(7, 9), "x");
  SetWriter(16);
  Consume();
  EXPECT_EQ(host_.records, std::vector<std::string>{"7 9 x"});
  EXPECT_EQ(ReaderOffset(), 12u);

  // The next length word ends exactly at the end of the data area: its bytes go on at offset 0.
  host_.records.clear();
  PutRecord(16, kSize, IPC::Id(1, 2), std::string(36, 'f'));
  SetWriter(60);
  Consume();
  EXPECT_EQ(ReaderOffset(), 56u);
  PutRecord(60, kSize, IPC::Id(3, 4), "wrapped");
  SetWriter(uint32_t((60 + 4 + 12) % kSize));
  Consume();
  ASSERT_EQ(host_.records.size(), 2u);
  EXPECT_EQ(host_.records[1], "3 4 wrapped");
  EXPECT_EQ(ReaderOffset(), 8u);
}

TEST_F(CommandBufferTest, BadRingsDrop) {
  HandOver(IPC::kCommandBufferHeaderSize + 64);
  SetWriter(64);
  ExpectDrop([&] { Consume(); }, "Invalid writerOffset 64 for size 64");

  SetWriter(6);  // 2 bytes: not even a length
  ExpectDrop([&] { Consume(); }, "Command buffer for client had an incomplete length write");

  SetWriter(12);
  IPC::StoreLE32(Data() + 4, 0xFFFFFFFC);  // a length that wraps when 4 is added
  ExpectDrop([&] { Consume(); }, "Command buffer for client had an incomplete message write");

  SetWriter(0);  // on the reader offset
  ExpectDrop([&] { Consume(); }, "Command buffer for client has its writer on the reader offset");

  // A record too short for its id is dropped after it was released to the module.
  IPC::StoreLE32(Data() + 4, 2);
  SetWriter(12);
  ExpectDrop([&] { Consume(); }, "IPC: Unexpected end of message");
  EXPECT_EQ(ReaderOffset(), 8u);
}

TEST_F(CommandBufferTest, HandOverChecksTheObject) {
  HandOver(IPC::kCommandBufferHeaderSize);
  ExpectDrop([&] { Consume(); }, "Invalid writerOffset 0 for size 0");
  for (std::size_t size : {std::size_t(64), std::size_t(IPC::kCommandBufferHeaderSize + 4)}) {
    ExpectDrop([&] { HandOver(size); }, "Buffer is too small, size is " + std::to_string(size));
  }
  IPC::Reader noHandle;
  ExpectDrop([&] { host_.Syscall(0, noHandle, channel_); }, "Reader: Unexpected end of message");
  IPC::Reader reader;
  ExpectDrop([&] { host_.Syscall(2, reader, channel_); },
             "Bad CGame Command Buffer syscall minor number: 2");
}

// The module's writer and the engine's host agree on the ring, round after round.
TEST_F(CommandBufferTest, ModuleWriterFillsWhatTheHostConsumes) {
  constexpr std::size_t kObject = IPC::kCommandBufferHeaderSize + 256;
  IPC::UniqueFd fd = IPC::SharedMemory::Create(kObject);
  IPC::UniqueFd copy(fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0));
  IPC::CommandBufferWriter writer;
  writer.Attach(IPC::SharedMemory::Map(std::move(fd), kObject));
  IPC::Reader reader;
  reader.AppendHandle(IPC::Descriptor{std::move(copy), IPC::kSharedMemoryTag, kObject, 0});
  host_.Syscall(0, reader, channel_);
  Answered();

  std::vector<std::string> expected;
  for (int i = 0; i < 200; ++i) {
    IPC::Writer message;
    message.Write<uint32_t>(IPC::Id(5, uint32_t(i)));
    const std::string bytes(std::size_t(i % 41), char('A' + i % 26));
    message.WriteData(bytes.data(), bytes.size());
    if (!writer.Append(message)) {
      Consume();
      ASSERT_TRUE(writer.Append(message));
    }
    expected.push_back("5 " + std::to_string(i) + " " + bytes);
  }
  Consume();
  EXPECT_EQ(host_.records, expected);
}

}  // namespace
