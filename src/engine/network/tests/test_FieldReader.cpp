/*
 * Holds FieldReader and the entity and player-state decoders against slower counterparts: the MSG_
 * readers and the reference decoders in NetTest. Each round builds the same bytes twice, as one
 * Storage for each side, runs both in step and compares the values, the bit position and the read
 * count. Input is partly random and partly written by the delta writers and sometimes cut short,
 * so reads past the end have to agree as well. Headers that would drop are recognised on a copy of
 * the message first, and decoding stops there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/network/Delta.h"
#include "engine/network/FieldReader.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"
#include "engine/network/tests/ReferenceDeltaReader.h"

namespace {

// A message over storage of exactly `size` bytes, so that reads meet the storage end too.
struct Storage {
  explicit Storage(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
    MSG_Init(&msg, data.data(), int(data.size()));
    // Marks the whole vector as message data; a test may lower it afterwards to put the end of the
    // data before the end of the storage.
    msg.cursize = int(data.size());
  }
  std::vector<uint8_t> data;
  msg_t msg;
};

std::vector<uint8_t> RandomBytes(std::mt19937& random, std::size_t size) {
  std::vector<uint8_t> bytes(size);
  for (uint8_t& byte : bytes) byte = uint8_t(random());
  return bytes;
}

// Mostly the short widths of changed-field bits and small integers, some whole words.
int RandomWidth(std::mt19937& random) {
  // Repeated entries act as weights: a width of 1 comes up four times in 19.
  static const int widths[] = {1, 1, 1, 1, 2, 3, 7, 8, 8, 9, 10, 13, 16, 24, 32, -8, -16, -31, -32};
  return widths[random() % std::size(widths)];
}

// Has to return void because it uses ASSERT macros. A failure leaves only this function, and the
// calling test goes on.
void ExpectSamePosition(const FieldReader& reader, const msg_t& reference) {
  ASSERT_EQ(reader.Bit(), reference.bit);
  ASSERT_EQ(reader.ReadCount(), reference.readcount);
  ASSERT_EQ(reader.PastEnd(), reference.readcount > reference.cursize);
}

TEST(FieldReader, ReadsWhatTheMessageReadersRead) {
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    // Random bytes hold escape codes now and then, and reads run past the data and the storage.
    Storage fast(RandomBytes(random, 1 + random() % 300));
    // The data may end anywhere from 0 to the full storage, and the start position is random too,
    // with bit and readcount chosen independently of each other.
    fast.msg.cursize = int(random() % (fast.data.size() + 1));
    fast.msg.bit = int(random() % 16);
    fast.msg.readcount = int(random() % 3);
    Storage reference(fast.data);
    reference.msg = fast.msg;
    // Copying msg also copied its data pointer, which has to be set back to this side's own bytes.
    reference.msg.data = reference.data.data();

    FieldReader reader(&fast.msg);
    for (int read = 0; read < 400; ++read) {
      // Half of the draws fall to ReadBits, and the other four readers share the rest.
      switch (random() % 8) {
        case 0:
          ASSERT_EQ(reader.ReadByte(), MSG_ReadByte(&reference.msg));
          break;
        case 1:
          ASSERT_EQ(reader.ReadShort(), MSG_ReadShort(&reference.msg));
          break;
        case 2:
          ASSERT_EQ(reader.ReadLong(), MSG_ReadLong(&reference.msg));
          break;
        case 3: {
          uint8_t got[5];
          uint8_t expected[5];
          // Zero to five bytes, so an empty read is covered too.
          int length = int(random() % 6);
          reader.ReadData(got, length);
          MSG_ReadData(&reference.msg, expected, length);
          ASSERT_EQ(std::memcmp(got, expected, std::size_t(length)), 0);
          break;
        }
        default: {
          int bits = RandomWidth(random);
          ASSERT_EQ(reader.ReadBits(bits), MSG_ReadBits(&reference.msg, bits)) << bits;
        }
      }
      ExpectSamePosition(reader, reference.msg);
    }
    // The reader keeps its own position while it reads; Finish stores it in the message, which is
    // what the next two checks look at.
    reader.Finish();
    EXPECT_EQ(fast.msg.bit, reference.msg.bit);
    EXPECT_EQ(fast.msg.readcount, reference.msg.readcount);
  }
}

TEST(FieldReader, AReaderThatReadNothingLeavesTheMessageAlone) {
  Storage storage(std::vector<uint8_t>(64, 0x5A));
  storage.msg.readcount = 4;
  storage.msg.bit = 32;
  { FieldReader reader(&storage.msg); }
  EXPECT_EQ(storage.msg.readcount, 4);
  EXPECT_EQ(storage.msg.bit, 32);
  FieldReader reader(&storage.msg);
  EXPECT_EQ(reader.ReadCount(), 4) << "the out-of-band header's count, until a stream read";
}

entityState_t RandomEntity(std::mt19937& random, const entityState_t& base) {
  entityState_t state = base;
  for (const netField_t& field : entityStateFields) {
    if (random() % 4 != 0) continue;
    uint32_t word;
    switch (random() % 4) {
      case 0:
        word = 0;
        break;
      case 1:
        // From -4500 to 4499, slightly wider than the short float range of -4096 to 4095, so
        // values fall on both sides of its limits.
        word = std::bit_cast<uint32_t>(float(int(random() % 9000) - 4500));
        break;
      case 2:
        word = std::bit_cast<uint32_t>(float(random() % 100000) / 7.0f);
        break;
      default:
        word = uint32_t(random());
    }
    // Cuts the word to what the field can carry: 500 in an 8-bit field becomes 500 & 255 = 244.
    // Floats, with a width of 0, and 32-bit integers keep the whole word.
    if (field.bits > 0 && field.bits < 32) word &= (1u << field.bits) - 1;
    NetTest::SetReferenceWord(&state, field.offset, word);
  }
  return state;
}

// The reader's entity decoder would drop the game on this header (which the reference decoder
// drops on the same way; the drop tests live with the delta coding).
bool EntityHeaderDrops(msg_t probe) {
  if (MSG_ReadBits(&probe, 1) == 1 || MSG_ReadBits(&probe, 1) == 0) return false;
  int count = MSG_ReadByte(&probe);
  return count == -1 || count > Net::kEntityFieldCount;
}

TEST(FieldReader, EntityDecoderMatchesTheReference) {
  std::mt19937 random(12);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    entityState_t base = RandomEntity(random, entityState_t{});
    std::vector<uint8_t> bytes;
    if (round % 3 == 0) {
      bytes = RandomBytes(random, 1 + random() % 80);
    } else {
      // A run of real deltas, the last one cut short now and then.
      std::vector<uint8_t> written(Net::kMaxMessageLength);
      msg_t writer;
      MSG_Init(&writer, written.data());
      entityState_t from = base;
      for (int i = 0; i < 8; ++i) {
        entityState_t to = RandomEntity(random, from);
        MSG_WriteDeltaEntity(&writer, &from, &to, random() % 2 == 0);
        from = to;
      }
      // Every fifth round may lose up to three bytes at the end.
      int size = writer.cursize - (round % 5 == 0 ? int(random() % 4) : 0);
      // Keeps at least one byte, because the deltas may have written nothing and the storage must
      // not be empty.
      bytes.assign(written.begin(), written.begin() + std::max(size, 1));
    }
    Storage fast(bytes);
    Storage reference(bytes);
    entityState_t fastBase = base;
    entityState_t referenceBase = base;
    // Both sides are at the same position here, so probing the reference message answers for both.
    for (int entity = 0; entity < 8 && !EntityHeaderDrops(reference.msg); ++entity) {
      int number = int(random() % Net::kMaxEntities);
      entityState_t got;
      entityState_t expected;
      if (entity % 2 == 0) {
        MSG_ReadDeltaEntity(&fast.msg, &fastBase, &got, number);
      } else {
        // Decoding in place, as the client does into its own ring.
        got = fastBase;
        // Base and destination are the same object, so the decoder must not overwrite a base field
        // before it has used it.
        MSG_ReadDeltaEntity(&fast.msg, &got, &got, number);
      }
      NetTest::ReferenceReadDeltaEntity(&reference.msg, &referenceBase, &expected, number);
      // got started out uninitialised on even turns, so equal bytes also mean that the decoder
      // filled the whole struct.
      ASSERT_EQ(std::memcmp(&got, &expected, sizeof(got)), 0) << entity;
      ASSERT_EQ(fast.msg.bit, reference.msg.bit);
      ASSERT_EQ(fast.msg.readcount, reference.msg.readcount);
      // The result becomes the next base, so a wrong field would carry on into later entities.
      fastBase = got;
      referenceBase = expected;
    }
  }
}

// The header is only the count byte. Zero is valid and means that no field changed.
bool PlayerHeaderDrops(msg_t probe) {
  int count = MSG_ReadByte(&probe);
  return count == -1 || std::size_t(count) > MSG_PlayerStateFields().size();
}

TEST(FieldReader, PlayerStateDecoderMatchesTheReference) {
  constexpr int kSize = 200;
  // Mixes floats, signed and unsigned widths and two arrays, with speed in the last word of the
  // block. Bytes 8 to 11, 92 to 99 and 164 to 195 belong to no field, so both decoders have to
  // take them from the base.
  MSG_SetPlayerStateNetcodeTable({{"origin", 0, 0, 0},
                                  {"time", 4, 32, 0},
                                  {"ping", 12, -16, 0},
                                  {"stats", 16, 99, 0},
                                  {"viewheight", 80, -8, 0},
                                  {"clientNum", 84, 8, 0},
                                  {"flags", 88, 1, 0},
                                  {"ammo", 100, 99, 0},
                                  {"speed", 196, 0, 0}},
                                 kSize);
  std::mt19937 random(13);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    playerState_t from{};
    playerState_t to{};
    for (int offset = 0; offset < kSize; offset += 4) {
      uint32_t word = random() % 3 == 0 ? uint32_t(random()) : uint32_t(random() % 50);
      NetTest::SetReferenceWord(&from, offset, word);
      // About half of the words differ from the base, and only by one, so changed and unchanged
      // fields are mixed.
      NetTest::SetReferenceWord(&to, offset, random() % 2 == 0 ? word : word + 1);
    }
    std::vector<uint8_t> bytes;
    if (round % 3 == 0) {
      bytes = RandomBytes(random, 1 + random() % 60);
    } else {
      std::vector<uint8_t> written(Net::kMaxMessageLength);
      msg_t writer;
      MSG_Init(&writer, written.data());
      MSG_WriteDeltaPlayerstate(&writer, round % 4 == 0 ? nullptr : &from, &to);
      int size = writer.cursize - (round % 5 == 0 ? int(random() % 6) : 0);
      bytes.assign(written.begin(), written.begin() + std::max(size, 1));
    }
    Storage fast(bytes);
    Storage reference(bytes);
    if (PlayerHeaderDrops(reference.msg)) continue;
    playerState_t got;
    playerState_t expected;
    // Both destinations start with the same fill, so the full comparison also notices if one
    // decoder writes beyond the 200 bytes of the block and the other does not.
    std::memset(&got, 0xEE, sizeof(got));
    std::memset(&expected, 0xEE, sizeof(expected));
    // The same condition as for the writer above, so a written delta is decoded against the base
    // it was made from.
    const playerState_t* base = round % 4 == 0 ? nullptr : &from;
    MSG_ReadDeltaPlayerstate(&fast.msg, base, &got);
    NetTest::ReferenceReadDeltaPlayerstate(&reference.msg, base, &expected);
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof(got)), 0);
    ASSERT_EQ(fast.msg.bit, reference.msg.bit);
    ASSERT_EQ(fast.msg.readcount, reference.msg.readcount);
  }
}

}  // namespace
