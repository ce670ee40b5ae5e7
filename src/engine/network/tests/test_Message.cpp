/*
 * Exercises the MSG_ writers and readers over messages that own their storage, in three ways.
 * Fixed cases pin exact bits, sizes, limits and error texts. Random sequences are written, rewound
 * and read back. A slow coder that walks the Huffman tree bit by bit serves as the reference for
 * the table-driven one: both get the same operations, and position and size must agree after each
 * step. The random tests use fixed seeds, so a failing round can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/network/HuffmanCode.h"
#include "engine/network/Message.h"
#include "engine/network/tests/MessageTree.h"

namespace {

// Compares the complete drop text, so a change of wording in the engine fails these tests as well.
template <typename Action>
void ExpectDrop(Action action, const std::string& message) {
  EXPECT_EQ(TestSupport::DropMessage(action), message);
}

// Ties a message to storage of exactly the given size. The message points into the vector, so a
// copied Buffer would still write to the storage of the one it was copied from.
struct Buffer {
  explicit Buffer(int capacity = Net::kMaxMessageLength) : storage(size_t(capacity)) {
    MSG_Init(&msg, storage.data(), capacity);
  }
  // Turns the written message into one to read.
  void Rewind() {
    // The size stays as it is, because readers need it to tell where the message ends. Out-of-band
    // mode is switched off here, so a test that reads raw values has to switch it on again
    // afterwards.
    msg.readcount = 0;
    msg.bit = 0;
    msg.oob = false;
  }
  // Stream bit i is bit i & 7 of byte i >> 3, lowest bit first. The byte 146 (binary 10010010)
  // therefore lists as 0, 1, 0, 0, 1, 0, 0, 1.
  std::vector<int> StreamBits(int from, int to) const {
    std::vector<int> bits;
    for (int i = from; i < to; ++i) bits.push_back((storage[size_t(i >> 3)] >> (i & 7)) & 1);
    return bits;
  }
  std::vector<uint8_t> storage;
  msg_t msg;
};

// The size is bit / 8 + 1. One bit gives 0 + 1 = 1, and eight bits give 1 + 1 = 2, although the
// second byte holds no bit yet.
TEST(Message, SizeCountsThePartialByte) {
  Buffer buffer;
  MSG_WriteBits(&buffer.msg, 1, 1);
  EXPECT_EQ(buffer.msg.cursize, 1);
  for (int i = 0; i < 7; ++i) MSG_WriteBits(&buffer.msg, 1, 1);
  EXPECT_EQ(buffer.msg.cursize, 2);
  EXPECT_EQ(buffer.storage[0], 0xFF);
  EXPECT_EQ(buffer.msg.uncompsize, 8);
}

TEST(Message, StaticCodeBitsOfKnownBytes) {
  Buffer buffer;
  MSG_WriteByte(&buffer.msg, 0);
  // The code of 0 is the two bits 0, 1, which sets only bit 1 of the byte: value 2.
  EXPECT_EQ(buffer.storage[0], 2);
  EXPECT_EQ(buffer.msg.cursize, 1);
  MSG_WriteByte(&buffer.msg, 255);
  // The six bits of 255 follow the two of 0 and fill the byte exactly, so the size moves on to 2.
  EXPECT_EQ(buffer.StreamBits(0, 8), (std::vector<int>{0, 1, 0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(buffer.storage[0], 146);
  EXPECT_EQ(buffer.msg.cursize, 2);
  buffer.Rewind();
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), 0);
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), 255);
}

// A negative width asks the reader to extend the sign; the bits in the stream do not depend on it.
// That is why each value is written more than once and read back both ways.
TEST(Message, SignedAndUnsignedReadsOfTheSameBits) {
  Buffer buffer;
  MSG_WriteShort(&buffer.msg, -1);
  MSG_WriteShort(&buffer.msg, -1);
  MSG_WriteShort(&buffer.msg, -1);
  MSG_WriteBits(&buffer.msg, -5, -4);
  MSG_WriteBits(&buffer.msg, -5, -4);
  buffer.Rewind();
  EXPECT_EQ(MSG_ReadShort(&buffer.msg), -1);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 16), 65535);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, -16), -1);
  // The three shorts take as many bits as their codes need, so the start of the raw bits is taken
  // from the cursor instead of being computed.
  int before = buffer.msg.bit;
  // -5 in four bits is 1011, sent lowest bit first. Read as signed it is -5 again, read as
  // unsigned it is 11.
  EXPECT_EQ(buffer.StreamBits(before, before + 4), (std::vector<int>{1, 1, 0, 1}));
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, -4), -5);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 4), 11);
}

TEST(Message, OutOfBandValuesAreLittleEndianBytes) {
  Buffer buffer;
  buffer.msg.oob = true;
  MSG_WriteLong(&buffer.msg, 0x11223344);
  MSG_WriteShort(&buffer.msg, 0x5566);
  // Raw values end on a byte boundary and the size counts just the bytes written: 4 + 2 = 6, with
  // no extra byte as in the coded stream.
  EXPECT_EQ(buffer.msg.cursize, 6);
  EXPECT_EQ(buffer.msg.bit, 48);
  EXPECT_EQ(std::vector<uint8_t>(buffer.storage.begin(), buffer.storage.begin() + 6),
            (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0x66, 0x55}));
  buffer.Rewind();
  buffer.msg.oob = true;
  EXPECT_EQ(MSG_ReadLong(&buffer.msg), 0x11223344);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, -16), 0x5566);
  // All six bytes are used up, so this read yields the marker -1 and leaves the read count at 7,
  // which is how callers can tell that they ran past the end.
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), -1);
  EXPECT_EQ(buffer.msg.readcount, buffer.msg.cursize + 1);
}

TEST(Message, BitStreamContinuesAfterAnOutOfBandHeader) {
  Buffer buffer;
  buffer.msg.oob = true;
  MSG_WriteLong(&buffer.msg, 1234);
  buffer.msg.oob = false;
  // Raw writes advance the same bit position as coded ones, so the first code starts at bit 32, in
  // byte 4. The reader has to leave out-of-band mode at the same point as the writer did.
  EXPECT_EQ(buffer.msg.bit, 32);
  MSG_WriteByte(&buffer.msg, 0);
  EXPECT_EQ(buffer.storage[4], 2);
  EXPECT_EQ(buffer.msg.cursize, 5);

  buffer.Rewind();
  buffer.msg.oob = true;
  EXPECT_EQ(MSG_ReadLong(&buffer.msg), 1234);
  buffer.msg.oob = false;
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), 0);
}

// A write needs 32 free bytes. With a capacity of 40 the writes are refused as soon as the size
// exceeds 8.
TEST(Message, FullBufferRefusesWritesBeforeCheckingTheCount) {
  Buffer small(40);
  for (int i = 0; i < 8; ++i) MSG_WriteLong(&small.msg, -1);
  EXPECT_TRUE(small.msg.overflowed);
  int size = small.msg.cursize;
  EXPECT_GT(size, 40 - 32);
  // A width of 0 is an error, yet here it causes no drop, since the full buffer turns the write
  // away first.
  MSG_WriteBits(&small.msg, 1, 0);
  EXPECT_EQ(small.msg.cursize, size);
  // The uncompressed size grows by the requested bits even for refused writes: 8 longs of 32 bits.
  EXPECT_EQ(small.msg.uncompsize, 8 * 32);

  Buffer buffer;
  ExpectDrop([&] { MSG_WriteBits(&buffer.msg, 1, 0); }, "MSG_WriteBits: bad bits 0");
  ExpectDrop([&] { MSG_WriteBits(&buffer.msg, 1, 33); }, "MSG_WriteBits: bad bits 33");
  buffer.msg.oob = true;
  // Out-of-band mode takes whole-value widths only. The writer reports a bad one with the same
  // "can't read" text as the reader.
  ExpectDrop([&] { MSG_WriteBits(&buffer.msg, 1, 12); }, "can't read 12 bits");
  ExpectDrop([&] { MSG_ReadBits(&buffer.msg, 7); }, "can't read 7 bits");
}

TEST(Message, SmallStorageIsNeverOverrun) {
  // Exactly-sized storage: a write past it is a sanitizer error.
  for (int capacity : {32, 33, 40, 100}) {
    // 32 is the smallest capacity at which a write is accepted at all, because an empty message
    // then has just the 32 free bytes required.
    Buffer buffer(capacity);
    for (int i = 0; i < 200; ++i) MSG_WriteLong(&buffer.msg, int32_t(0x9E3779B9u * unsigned(i)));
    const uint8_t text[64] = {1, 2, 3};
    MSG_WriteData(&buffer.msg, text, sizeof(text));
    EXPECT_EQ(buffer.msg.overflowed, true);
    EXPECT_LE(buffer.msg.cursize, capacity);
  }
}

TEST(Message, ReadsPastTheEndGiveTheirMarkers) {
  Buffer buffer;
  MSG_WriteByte(&buffer.msg, 7);
  buffer.Rewind();
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), 7);
  // The storage after the message holds stale bytes; they decode, but count as past the end.
  buffer.storage[1] = 0x5A;
  buffer.storage[2] = 0xC3;
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), -1);
  EXPECT_EQ(MSG_ReadShort(&buffer.msg), -1);
  EXPECT_EQ(MSG_ReadLong(&buffer.msg), -1);
  uint8_t data[4];
  MSG_ReadData(&buffer.msg, data, sizeof(data));
  // Each byte read past the end becomes 255, the low byte of the -1 marker.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 4), std::vector<uint8_t>(4, 255));
  EXPECT_STREQ(MSG_ReadString(&buffer.msg), "");
}

TEST(Message, ReadsStopAtTheEndOfTheStorage) {
  std::mt19937 random(5);
  for (int capacity = 1; capacity < 40; ++capacity) {
    std::vector<uint8_t> storage(static_cast<size_t>(capacity));
    for (uint8_t& b : storage) b = uint8_t(random());
    msg_t msg;
    MSG_Init(&msg, storage.data(), capacity);
    // The message fills its storage completely, so there are no stale bytes behind it that could
    // be decoded.
    msg.cursize = capacity;
    uint8_t sink[64];
    MSG_ReadData(&msg, sink, sizeof(sink));
    // The read count is bit / 8 + 1. For a capacity of 5 the position stops at 40, which gives 6,
    // one more than the size.
    EXPECT_GT(msg.readcount, msg.cursize);
    EXPECT_LE(msg.bit, capacity * 8);
    EXPECT_EQ(MSG_ReadLong(&msg), -1);
    // Raw bits have no -1 marker: with nothing left they read as 0 and the position stays put.
    EXPECT_EQ(MSG_ReadBits(&msg, 3), 0);
    EXPECT_EQ(msg.bit, capacity * 8);
  }
}

TEST(Message, EscapeSymbolReadsAsPastTheEnd) {
  const huffTree_t& tree = NetTest::GrownMessageTree();
  Buffer buffer;
  MSG_WriteByte(&buffer.msg, 42);
  // Append the escape leaf's code by hand; no writer produces it.
  HuffBitCursor cursor{buffer.storage.data(), int64_t(buffer.storage.size()) * 8, buffer.msg.bit,
                       false};
  Huff_EmitPath(tree, tree.leafOf[Huff::kNytSymbol], cursor);
  // The position must be moved past the escape by hand, or the next write would land on top of it.
  // The size catches up with that write.
  buffer.msg.bit = int32_t(cursor.cursor);
  // Enough valid data follows the escape that a -1 cannot come from simply reaching the end of the
  // message.
  for (int i = 0; i < 20; ++i) MSG_WriteByte(&buffer.msg, 42);
  buffer.Rewind();
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), 42);
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), -1);
  // The escape sends the reader to the end of the message, so the 42s behind it are not returned
  // either.
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), -1);
  EXPECT_GT(buffer.msg.readcount, buffer.msg.cursize);

  buffer.Rewind();
  uint8_t data[3];
  MSG_ReadData(&buffer.msg, data, sizeof(data));
  EXPECT_EQ(std::vector<uint8_t>(data, data + 3), (std::vector<uint8_t>{42, 255, 255}));
}

// The limits are 1023 characters for a plain string and 8191 for a big one. Anything longer is
// replaced by an empty string and reported, while a null pointer is written as an empty string
// without a report.
TEST(Message, StringLimits) {
  TestSupport::CaptureTarget capture;
  Buffer buffer;
  std::string longest(1023, 'a');
  std::string tooLong(1024, 'b');
  MSG_WriteString(&buffer.msg, longest.c_str());
  MSG_WriteString(&buffer.msg, tooLong.c_str());
  MSG_WriteString(&buffer.msg, nullptr);
  MSG_WriteBigString(&buffer.msg, std::string(8191, 'c').c_str());
  MSG_WriteBigString(&buffer.msg, std::string(8192, 'd').c_str());
  buffer.Rewind();
  // A string at the limit leaves its terminator for the next read.
  EXPECT_EQ(MSG_ReadString(&buffer.msg), longest);
  // Three empty strings follow: the terminator left over from the 1023 characters, the refused
  // string and the null one.
  EXPECT_STREQ(MSG_ReadString(&buffer.msg), "");
  EXPECT_STREQ(MSG_ReadString(&buffer.msg), "");
  EXPECT_STREQ(MSG_ReadString(&buffer.msg), "");
  EXPECT_EQ(MSG_ReadBigString(&buffer.msg), std::string(8191, 'c'));
  // Again the leftover terminator comes first, then the refused big string.
  EXPECT_STREQ(MSG_ReadBigString(&buffer.msg), "");
  EXPECT_STREQ(MSG_ReadBigString(&buffer.msg), "");
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), -1);
  std::vector<std::string> lines = capture.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("MSG_WriteString: MAX_STRING_CHARS exceeded"), std::string::npos);
  EXPECT_NE(lines[1].find("MSG_WriteBigString: BIG_INFO_STRING exceeded"), std::string::npos);
}

TEST(Message, LongStringsAreReadInPieces) {
  Buffer buffer;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += char('A' + i % 26);
  MSG_WriteData(&buffer.msg, text.c_str(), int(text.size()) + 1);
  // Nine bytes: eight characters, with \xff counting as one, and the terminator.
  MSG_WriteData(&buffer.msg, "one\ntwo\xff", 9);
  buffer.Rewind();
  EXPECT_EQ(MSG_ReadString(&buffer.msg), text.substr(0, 1023));
  // The first read stopped after 1023 characters without losing one; this read takes the other 977
  // and the terminator.
  EXPECT_EQ(MSG_ReadString(&buffer.msg), text.substr(1023));
  EXPECT_STREQ(MSG_ReadStringLine(&buffer.msg), "one");
  // A 0xFF inside the message reads as 255 and not as the end marker -1, so it stays part of the
  // line.
  EXPECT_STREQ(MSG_ReadStringLine(&buffer.msg), "two\xff");
}

TEST(Message, DeltaValues) {
  Buffer buffer;
  MSG_WriteDelta(&buffer.msg, 5, 5, 8);
  MSG_WriteDelta(&buffer.msg, 5, 9, 8);
  // An unchanged value costs the single bit 0. A changed one sends the bit 1 and then the new
  // value in the given width.
  EXPECT_EQ(buffer.StreamBits(0, 2), (std::vector<int>{0, 1}));
  buffer.Rewind();
  EXPECT_EQ(MSG_ReadDelta(&buffer.msg, 5, 8), 5);
  EXPECT_EQ(MSG_ReadDelta(&buffer.msg, 5, 8), 9);
}

// The tree walk that the tables stand in for, bit by bit.
struct TreeCoder {
  const huffTree_t& tree = NetTest::GrownMessageTree();

  // Sends the n & 7 lowest bits raw, then the remaining whole bytes as codes, low byte first. For
  // 0xABC in 12 bits that is 0, 0, 1, 1 for the C and then the code of 0xAB. The caller must make
  // sure there is room, since the overflow flag is not touched here.
  void Write(msg_t* msg, int32_t value, int bits) {
    int n = bits < 0 ? -bits : bits;
    // Shifting by 32 is undefined in C++, so a full-width value skips the mask.
    uint32_t v = n < 32 ? uint32_t(value) & ((1u << n) - 1) : uint32_t(value);
    HuffBitCursor out{msg->data, int64_t(msg->maxsize) * 8, msg->bit, false};
    for (int i = 0; i < (n & 7); ++i, v >>= 1) Huff_PutBit(out, v & 1);
    for (int i = 0; i < n / 8; ++i, v >>= 8) Huff_EmitPath(tree, tree.leafOf[v & 0xFF], out);
    msg->bit = int32_t(out.cursor);
    msg->cursize = msg->bit / 8 + 1;
    // On a byte boundary the size already counts a byte that holds no bits, so that byte is given
    // a defined value.
    if ((msg->bit & 7) == 0) msg->data[msg->bit / 8] = 0;
  }

  // Mirrors Write: raw low bits first, then one symbol per byte. If the storage ends in the middle
  // of a value, the bytes decoded so far are kept.
  int32_t Read(msg_t* msg, int bits) {
    int n = bits < 0 ? -bits : bits;
    HuffBitCursor in{msg->data, int64_t(msg->maxsize) * 8, msg->bit, false};
    uint32_t value = 0;
    for (int i = 0; i < (n & 7) && !in.exhausted; ++i) value |= uint32_t(Huff_GetBit(in)) << i;
    // Raw bits cut by the storage end give nothing.
    if (in.exhausted) value = 0;
    for (int shift = n & 7; shift < n && !in.exhausted; shift += 8) {
      int leaf = Huff_WalkToLeaf(tree, in);
      if (leaf == Huff::kNone) break;
      if (tree.nodes[leaf].symbol == Huff::kNytSymbol) {
        // An escape ends the message: the cursor jumps to its end. The maximum keeps the cursor
        // from moving backwards when the escape was found in stale bytes beyond the end.
        in.cursor = std::max<int64_t>(in.cursor, int64_t(msg->cursize) * 8);
        break;
      }
      value |= uint32_t(tree.nodes[leaf].symbol) << shift;
    }
    msg->bit = int32_t(in.cursor);
    msg->readcount = msg->bit / 8 + 1;
    // Copies the top bit upwards. For n = 4 and value 11, bit 3 is set and the result is
    // 0xFFFFFFFB, or -5.
    if (bits < 0 && n < 32 && ((value >> (n - 1)) & 1)) value |= ~0u << n;
    return int32_t(value);
  }
};

// Gives 1 to 32, with about a third negated. 32 stays positive, as a full-width value has no sign
// to extend.
int RandomWidth(std::mt19937& random) {
  int n = 1 + int(random() % 32);
  return (random() % 3 == 0 && n < 32) ? -n : n;
}

TEST(MessageCode, TablesWriteWhatTheTreeWrites) {
  std::mt19937 random(42);
  TreeCoder tree;
  for (int round = 0; round < 50; ++round) {
    Buffer table(2048);
    Buffer reference(2048);
    while (!table.msg.overflowed) {
      int32_t value = int32_t(random());
      int bits = RandomWidth(random);
      if (random() % 4 == 0) {
        uint8_t bytes[16];
        int length = int(random() % sizeof(bytes));
        for (int i = 0; i < length; ++i) bytes[i] = uint8_t(random() % 32);
        MSG_WriteData(&table.msg, bytes, length);
        // The room is checked again before each byte, because the table writer may stop in the
        // middle of the data.
        for (int i = 0; i < length && reference.msg.maxsize - reference.msg.cursize >= 32; ++i) {
          tree.Write(&reference.msg, bytes[i], 8);
        }
      } else {
        MSG_WriteBits(&table.msg, value, bits);
        if (reference.msg.maxsize - reference.msg.cursize >= 32) {
          tree.Write(&reference.msg, value, bits);
        }
      }
      ASSERT_EQ(table.msg.bit, reference.msg.bit);
      ASSERT_EQ(table.msg.cursize, reference.msg.cursize);
    }
    // Past the message the storage is free space, which the table writer clears as it goes.
    ASSERT_TRUE(std::equal(table.storage.begin(), table.storage.begin() + table.msg.cursize,
                           reference.storage.begin()));
  }
}

TEST(MessageCode, TablesReadWhatTheTreeReads) {
  // Arbitrary bytes, so escapes, stale bytes and the storage end all come up.
  std::mt19937 random(43);
  TreeCoder tree;
  for (int round = 0; round < 300; ++round) {
    int capacity = 1 + int(random() % 96);
    std::vector<uint8_t> storage(static_cast<size_t>(capacity));
    // Odd rounds use the full byte range; even rounds use only 0 to 3, which makes long runs of
    // zero bits.
    for (uint8_t& b : storage) b = uint8_t(random() % (round % 2 ? 256 : 4));
    msg_t table;
    MSG_Init(&table, storage.data(), capacity);
    table.cursize = int(random() % unsigned(capacity + 1));
    // The copy has its own position but reads the same storage.
    msg_t reference = table;
    for (int step = 0; step < 60; ++step) {
      if (random() % 4 == 0) {
        uint8_t bytes[48];
        int length = int(random() % sizeof(bytes));
        MSG_ReadData(&table, bytes, length);
        for (int i = 0; i < length; ++i) {
          int32_t value = tree.Read(&reference, 8);
          // A byte whose read ended past the message counts as 255, even if stale storage decoded
          // to something else.
          uint8_t expected = reference.readcount > reference.cursize ? 255 : uint8_t(value);
          ASSERT_EQ(bytes[i], expected) << round << " " << step;
        }
      } else {
        int bits = RandomWidth(random);
        ASSERT_EQ(MSG_ReadBits(&table, bits), tree.Read(&reference, bits)) << round << " " << step;
      }
      ASSERT_EQ(table.bit, reference.bit);
      ASSERT_EQ(table.readcount, reference.readcount);
    }
  }
}

// Random sequences of every kind of value come back as written.
TEST(Message, RoundTripsRandomMessages) {
  std::mt19937 random(2024);
  for (int round = 0; round < 200; ++round) {
    Buffer buffer;
    struct Item {
      int kind;
      int32_t value;
      int bits;
      std::string text;
    };
    std::vector<Item> items;
    for (int count = int(random() % 200); count > 0; --count) {
      Item item{int(random() % 5), int32_t(random()), RandomWidth(random), {}};
      switch (item.kind) {
        case 0:
          MSG_WriteBits(&buffer.msg, item.value, item.bits);
          break;
        case 1:
          // When the value is divisible by 3 the base 77 itself is written, which covers the
          // unchanged case.
          MSG_WriteDelta(&buffer.msg, 77, item.value % 3 == 0 ? 77 : item.value, item.bits);
          break;
        case 2:
          // Zero is left out because it would end the string early; the raw data of the next kind
          // may contain it.
          for (int i = int(random() % 40); i > 0; --i) item.text += char(1 + random() % 255);
          MSG_WriteString(&buffer.msg, item.text.c_str());
          break;
        case 3:
          for (int i = int(random() % 40); i > 0; --i) item.text += char(random() % 256);
          MSG_WriteData(&buffer.msg, item.text.data(), int(item.text.size()));
          break;
        default:
          MSG_WriteLong(&buffer.msg, item.value);
          break;
      }
      items.push_back(item);
    }
    ASSERT_FALSE(buffer.msg.overflowed);
    buffer.Rewind();
    for (const Item& item : items) {
      int n = item.bits < 0 ? -item.bits : item.bits;
      int32_t expected = item.value;
      if (n < 32) {
        // Only the low n bits were sent, so the expected value is cut in the same way and then
        // sign-extended if the width was negative.
        uint32_t low = uint32_t(expected) & ((1u << n) - 1);
        if (item.bits < 0 && (low >> (n - 1)) & 1) low |= ~0u << n;
        expected = int32_t(low);
      }
      switch (item.kind) {
        case 0:
          ASSERT_EQ(MSG_ReadBits(&buffer.msg, item.bits), expected);
          break;
        case 1:
          ASSERT_EQ(MSG_ReadDelta(&buffer.msg, 77, item.bits), item.value % 3 == 0 ? 77 : expected);
          break;
        case 2:
          ASSERT_EQ(MSG_ReadString(&buffer.msg), item.text);
          break;
        case 3: {
          std::string data(item.text.size(), '\0');
          MSG_ReadData(&buffer.msg, data.data(), int(data.size()));
          ASSERT_EQ(data, item.text);
          break;
        }
        default:
          ASSERT_EQ(MSG_ReadLong(&buffer.msg), item.value);
          break;
      }
    }
    EXPECT_LE(buffer.msg.readcount, buffer.msg.cursize);
  }
}

}  // namespace

namespace {

// Coded bits copied into a message equal the same writes made there, wherever they land; near a
// full message the copy is refused so that the writes themselves find out what fits.
TEST(Message, CodedBitsAppendAsTheirWritesWould) {
  std::mt19937 random(99);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    std::vector<std::pair<int32_t, int>> writes;
    for (int i = int(random() % 12); i > 0; --i) {
      writes.push_back({int32_t(random()), RandomWidth(random)});
    }
    Buffer coded;
    for (auto [value, bits] : writes) MSG_WriteBits(&coded.msg, value, bits);
    std::vector<uint8_t> padded(coded.storage.begin(), coded.storage.begin() + coded.msg.cursize);
    // Eight zero bytes follow the coded ones, so reading slightly beyond the coded size stays
    // inside the vector.
    padded.resize(padded.size() + 8, 0);

    // Both messages start with the same prefix, over stale storage, sometimes nearly full.
    const int capacity = round % 4 == 0 ? 40 + int(random() % 40) : Net::kMaxMessageLength;
    Buffer direct(capacity);
    Buffer appended(capacity);
    // Stale bits that either way of writing fails to clear will show up in the final comparison.
    std::fill(direct.storage.begin(), direct.storage.end(), 0xA5);
    std::fill(appended.storage.begin(), appended.storage.end(), 0xA5);
    // The shared prefix shifts the starting bit, so the coded bits rarely land where they were
    // first written.
    for (int i = int(random() % 6); i > 0; --i) {
      int32_t value = int32_t(random());
      int bits = RandomWidth(random);
      MSG_WriteBits(&direct.msg, value, bits);
      MSG_WriteBits(&appended.msg, value, bits);
    }
    for (auto [value, bits] : writes) MSG_WriteBits(&direct.msg, value, bits);
    if (!MSG_WriteCoded(&appended.msg, padded.data(), coded.msg.bit, coded.msg.uncompsize)) {
      // Refusal is allowed only once the direct message is larger than capacity - 77, so a refusal
      // in a roomy message fails the test.
      EXPECT_GT(direct.msg.cursize + 32, capacity - 45) << "refused only near the end";
      // After a refusal the second message holds just the prefix, so there is nothing to compare.
      continue;
    }
    ASSERT_EQ(appended.msg.cursize, direct.msg.cursize);
    EXPECT_EQ(appended.msg.bit, direct.msg.bit);
    EXPECT_EQ(appended.msg.uncompsize, direct.msg.uncompsize);
    EXPECT_EQ(appended.msg.overflowed, direct.msg.overflowed);
    EXPECT_TRUE(std::equal(direct.storage.begin(), direct.storage.begin() + direct.msg.cursize,
                           appended.storage.begin()));
  }
}

}  // namespace
