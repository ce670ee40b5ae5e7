/*
 * Pins the byte format that IPC::Writer produces and IPC::Reader accepts, and who owns the
 * descriptors sent beside it. Values are consumed front to back, so a test has to read in the
 * order of writing. Bad input is covered on two paths: TryRead and TryCheckEndRead return a
 * ReadError, which the case table compares as text, while the plain reads raise a drop that
 * ExpectDrop catches. ReaderOf supplies raw bytes, and PipeEnd supplies real descriptors where
 * ownership matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/ipc/Reader.h"
#include "common/ipc/Serialize.h"
#include "common/ipc/Writer.h"
#include "common/ipc/tests/IpcTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Blue has a different value in each of its low three bytes, so both the byte order and the
// four-byte width show up in the encoding as 03 02 01 00.
enum class Colour : int32_t { Red = 1, Blue = 0x10203 };

IPC::Reader ReaderOf(const Bytes& bytes) {
  IPC::Reader reader;
  reader.AppendData(bytes.data(), bytes.size());
  return reader;
}

// Returns the owned read end of a new pipe, with the write end already closed. The check is an
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
IPC::Descriptor PipeEnd() {
  int fds[2];
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[1]);
  return {IPC::UniqueFd(fds[0]), IPC::kOtherDescriptorTag, 0, 0};
}

TEST(Serialize, ValuesEncodeLittleEndianWithoutPadding) {
  IPC::Writer writer;
  writer.Write<uint32_t>(0x01020304u);
  writer.Write<int32_t>(-2);
  writer.Write<uint64_t>(0x0102030405060708ull);
  writer.Write<bool>(true);
  writer.Write<uint8_t>(0xAB);
  writer.Write<Colour>(Colour::Blue);
  // An absent optional is the flag byte alone, with no room kept for the value; a present one
  // takes 1 + 4 bytes here.
  writer.Write<std::optional<uint32_t>>(std::nullopt);
  writer.Write<std::optional<uint32_t>>(7u);
  writer.Write<std::string>("ab");
  writer.Write<std::string>("");
  writer.Write<std::vector<uint32_t>>(std::vector<uint32_t>{});
  writer.Write<std::vector<std::pair<std::string, std::string>>>(
      std::vector<std::pair<std::string, std::string>>{{"k", "v"}});
  writer.Write<std::tuple<uint8_t, bool>>(std::tuple<uint8_t, bool>{5, false});
  writer.Write<std::vector<uint8_t>>(Bytes{9, 8});

  // Comparing the whole buffer of 64 bytes exposes padding anywhere. The enumeration, for example,
  // starts at offset 18, which is no multiple of 4, because a bool and a byte precede it.
  const Bytes expected = {
      0x04, 0x03, 0x02, 0x01,                          // u32
      0xFE, 0xFF, 0xFF, 0xFF,                          // int32 -2
      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // u64
      0x01,                                            // bool
      0xAB,                                            // byte
      0x03, 0x02, 0x01, 0x00,                          // enumeration
      0x00,                                            // optional absent
      0x01, 0x07, 0x00, 0x00, 0x00,                    // optional present
      0x02, 0x00, 0x00, 0x00, 'a',  'b',               // string
      0x00, 0x00, 0x00, 0x00,                          // empty string
      0x00, 0x00, 0x00, 0x00,                          // empty vector
      0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
      'k',  0x01, 0x00, 0x00, 0x00, 'v',  0x05, 0x00,  // tuple
      0x02, 0x00, 0x00, 0x00, 0x09, 0x08,              // byte array
  };
  EXPECT_EQ(writer.Data(), expected);
  EXPECT_TRUE(writer.Handles().empty());

  IPC::Reader reader = ReaderOf(writer.Data());
  EXPECT_EQ(reader.Read<uint32_t>(), 0x01020304u);
  EXPECT_EQ(reader.Read<int32_t>(), -2);
  EXPECT_EQ(reader.Read<uint64_t>(), 0x0102030405060708ull);
  EXPECT_TRUE(reader.Read<bool>());
  EXPECT_EQ(reader.Read<uint8_t>(), 0xAB);
  EXPECT_EQ(reader.Read<Colour>(), Colour::Blue);
  EXPECT_EQ(reader.Read<std::optional<uint32_t>>(), std::nullopt);
  EXPECT_EQ(reader.Read<std::optional<uint32_t>>(), 7u);
  EXPECT_EQ(reader.ReadString(), "ab");
  EXPECT_EQ(reader.ReadString(), "");
  EXPECT_TRUE(reader.Read<std::vector<uint32_t>>().empty());
  auto pairs = reader.Read<std::vector<std::pair<std::string, std::string>>>();
  // This has to stop the test on failure, since the next check indexes the first element.
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0], std::make_pair(std::string("k"), std::string("v")));
  // The extra parentheses keep the preprocessor from splitting the macro arguments at the template
  // commas.
  EXPECT_EQ((reader.Read<std::tuple<uint8_t, bool>>()), (std::tuple<uint8_t, bool>{5, false}));
  EXPECT_EQ(reader.Read<std::vector<uint8_t>>(), (Bytes{9, 8}));
  // Passes only if the reads above used up exactly what the writer produced.
  reader.CheckEndRead();
}

// Only bit 0 counts: 2 reads as false although it is not zero, while 3 and 0xFF read as true.
TEST(Serialize, BoolIsReadFromTheLowBit) {
  IPC::Reader reader = ReaderOf({0, 1, 2, 3, 0xFF});
  for (bool expected : {false, true, false, true, true}) EXPECT_EQ(reader.Read<bool>(), expected);
}

TEST(Serialize, HandlesTravelBesideTheDataInOrder) {
  IPC::Descriptor first = PipeEnd();
  IPC::Descriptor second = PipeEnd();
  // The object is still a pipe; tag and size are set by hand to show that they are carried along
  // as given, without a look at the descriptor.
  second.tag = IPC::kSharedMemoryTag;
  second.size = 4096;
  IPC::Writer writer;
  writer.Write<IPC::Descriptor>(first);
  writer.Write<uint32_t>(1);
  writer.Write<IPC::Descriptor>(second);
  // Four bytes are the uint32_t alone: descriptors leave no mark in the data, so their order in
  // the handle list is what identifies them.
  EXPECT_EQ(writer.Data().size(), 4u);
  ASSERT_EQ(writer.Handles().size(), 2u);
  EXPECT_EQ(writer.Handles()[0].fd, first.fd.Get());
  EXPECT_EQ(writer.Handles()[1].fd, second.fd.Get());
  EXPECT_EQ(writer.Handles()[1].size, 4096u);
  // The writer only borrowed them.
  writer.Reset();
  EXPECT_TRUE(TestSupport::IsOpenFd(first.fd.Get()));
  EXPECT_TRUE(TestSupport::IsOpenFd(second.fd.Get()));
}

TEST(Serialize, ReaderClosesOnlyTheHandlesNobodyTook) {
  int taken;
  int left;
  // Declared outside the block so that the taken descriptor outlives the reader.
  IPC::Descriptor kept;
  {
    IPC::Reader reader;
    IPC::Descriptor a = PipeEnd();
    IPC::Descriptor b = PipeEnd();
    // The numbers are noted before the moves, because a and b give up ownership to the reader.
    taken = a.fd.Get();
    left = b.fd.Get();
    reader.AppendHandle(std::move(a));
    reader.AppendHandle(std::move(b));
    // Handles come out in the order they were appended, so this is the first one; the second is
    // still in the reader when the block ends and must be closed with it.
    kept = reader.ReadHandle();
  }
  EXPECT_EQ(kept.fd.Get(), taken);
  EXPECT_TRUE(TestSupport::IsOpenFd(taken));
  EXPECT_FALSE(TestSupport::IsOpenFd(left));
}

// One row of the table: the input bytes, how many descriptors to append besides them, the read to
// try and the exact message it must yield.
struct DecodeCase {
  const char* name;
  Bytes data;
  int handles;
  std::function<IPC::ReadError(IPC::Reader&)> decode;
  const char* message;
};

template <typename T>
IPC::ReadError Decode(IPC::Reader& reader) {
  // The value is thrown away; only the returned error matters to the table.
  T value;
  return reader.TryRead(value);
}

// Takes one byte before asking for the end, so {1, 2} leaves a byte over, and {1} with one handle
// leaves just the handle. That separates the two end-of-message errors.
IPC::ReadError CheckEnd(IPC::Reader& reader) {
  uint8_t byte;
  if (IPC::ReadError error = reader.TryRead(byte); error != IPC::ReadError::None) return error;
  return reader.TryCheckEndRead();
}

TEST(Serialize, MalformedValuesAreRefusedBeforeAnythingIsReserved) {
  // Lengths and counts fail at different points. A string of length 5 with four bytes left runs
  // past the end. A vector count of 2 with one byte left is out of range before an element is
  // read. A count of 1 with four bytes left passes that check, and the uint64_t element then fails
  // for want of eight bytes. The huge byte array reports the end of the message, as strings do,
  // and not a bad size.
  const DecodeCase cases[] = {
      {"short u32", {1, 2, 3}, 0, Decode<uint32_t>, "IPC: Unexpected end of message"},
      {"short u64", {1, 2, 3, 4, 5, 6, 7}, 0, Decode<uint64_t>, "IPC: Unexpected end of message"},
      {"empty bool", {}, 0, Decode<bool>, "IPC: Unexpected end of message"},
      {"string past the end",
       {5, 0, 0, 0, 'a', 'b', 'c', 'd'},
       0,
       Decode<std::string>,
       "IPC: Unexpected end of message"},
      {"huge string",
       {0xFF, 0xFF, 0xFF, 0xFF},
       0,
       Decode<std::string>,
       "IPC: Unexpected end of message"},
      {"huge byte array",
       {0xFF, 0xFF, 0xFF, 0xFF, 1},
       0,
       Decode<Bytes>,
       "IPC: Unexpected end of message"},
      {"huge vector",
       {0xFF, 0xFF, 0xFF, 0xFF},
       0,
       Decode<std::vector<uint32_t>>,
       "IPC: Size out of range in message"},
      {"count above the bytes left",
       {2, 0, 0, 0, 0},
       0,
       Decode<std::vector<std::string>>,
       "IPC: Size out of range in message"},
      {"element past the end",
       {1, 0, 0, 0, 2, 0, 0, 0},
       0,
       Decode<std::vector<uint64_t>>,
       "IPC: Unexpected end of message"},
      {"second string of a pair cut",
       {1, 0, 0, 0, 'a', 9, 0, 0, 0, 'b'},
       0,
       Decode<std::pair<std::string, std::string>>,
       "IPC: Unexpected end of message"},
      {"optional value missing",
       {1},
       0,
       Decode<std::optional<uint32_t>>,
       "IPC: Unexpected end of message"},
      {"no handle", {}, 0, Decode<IPC::Descriptor>, "Reader: Unexpected end of message"},
      {"unread bytes", {1, 2}, 0, CheckEnd, "Reader: Unread bytes at end of message"},
      {"unread handles", {1}, 1, CheckEnd, "Reader: Unread handles at end of message"},
  };
  for (const DecodeCase& c : cases) {
    // Adds the row's name to a failure, which would otherwise point at the same line for all rows.
    SCOPED_TRACE(c.name);
    IPC::Reader reader = ReaderOf(c.data);
    for (int i = 0; i < c.handles; ++i) reader.AppendHandle(PipeEnd());
    EXPECT_STREQ(IPC::ReadErrorMessage(c.decode(reader)), c.message);
  }
}

TEST(Serialize, PlainReadsDrop) {
  // The length says 3 but one byte follows. Each drop below gets its own reader, so no check
  // depends on what state a failed read leaves behind.
  IPC::Reader reader = ReaderOf({3, 0, 0, 0, 'a'});
  TestSupport::ExpectDrop([&] { reader.ReadString(); }, "IPC: Unexpected end of message");
  IPC::Reader handles = ReaderOf({});
  TestSupport::ExpectDrop([&] { handles.ReadHandle(); }, "Reader: Unexpected end of message");
  IPC::Reader extra = ReaderOf({0});
  TestSupport::ExpectDrop([&] { extra.CheckEndRead(); }, "Reader: Unread bytes at end of message");
}

}  // namespace
