/*
 * Checks the delta coding of entity and player states, first bit by bit and then by round trips of
 * random data. Tests write into a Buffer, rewind it, and either pick the raw bits apart with
 * MSG_ReadBits or hand the bytes to the delta readers and compare words. The player-state table,
 * the per-field use counters and the show-net level outlive a single test, so tests that need a
 * table install their own first and the ShowNet fixture puts the level back. Error cases compare
 * the exact drop text, or the exit code where the writer is fatal.
 */
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/network/Delta.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"

namespace {

// The whole message text is compared, so rewording an error in the codec fails here too.
template <typename Action>
void ExpectDrop(Action action, const std::string& message) {
  EXPECT_EQ(TestSupport::DropMessage(action), message);
}

// A message together with the memory it writes into. msg points into storage, so a copied Buffer
// would still point at the bytes of the original; the tests build each one in place.
struct Buffer {
  Buffer() : storage(Net::kMaxMessageLength) { MSG_Init(&msg, storage.data()); }
  // Puts both position counters back to the start but keeps cursize and the bytes, so that what
  // was just written can be read.
  void Rewind() {
    msg.readcount = 0;
    msg.bit = 0;
  }
  std::vector<uint8_t> storage;
  msg_t msg;
};

// Copying the four bytes keeps the exact bit pattern whatever type the field has, so -0.0f differs
// from 0.0f and a NaN equals itself, which a float comparison would not give.
uint32_t WordOf(const void* record, int offset) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(record) + offset, 4);
  return word;
}

void SetWordOf(void* record, int offset, uint32_t word) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &word, 4);
}

// Stricter than comparing members: the bytes must match, so a float of -0.0f would not equal 0.0f.
bool SameBytes(const entityState_t& a, const entityState_t& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// Must run before any test installs a player-state table.
TEST(DeltaPlayer, NothingWorksWithoutATable) {
  // The table is state of the whole process. If one were already installed, the calls below would
  // not drop, so the test stops here.
  ASSERT_EQ(MSG_PlayerStateSize(), 0);
  Buffer buffer;
  playerState_t state{};
  ExpectDrop([&] { MSG_WriteDeltaPlayerstate(&buffer.msg, nullptr, &state); }, "no netcode table");
  ExpectDrop([&] { MSG_ReadDeltaPlayerstate(&buffer.msg, nullptr, &state); }, "no netcode table");
}

TEST(EntityFields, TableIsTheWireOrder) {
  struct Row {
    const char* name;
    int offset;
    int bits;
  };
  // The index in this table has meaning on the wire: a delta sends a field count and then one
  // changed bit per field in this order. It is not sorted by offset: loopSound at 156 comes before
  // constantLight at 152, and frame at 172 before clientNum at 168. A width of 0 marks a float.
  const Row expected[Net::kEntityFieldCount] = {
      {"eType", 4, 8},
      {"eFlags", 8, 24},
      {"pos.trType", 12, 8},
      {"pos.trTime", 16, 32},
      {"pos.trDuration", 20, 32},
      {"pos.trBase[ 0 ]", 24, 0},
      {"pos.trBase[ 1 ]", 28, 0},
      {"pos.trBase[ 2 ]", 32, 0},
      {"pos.trDelta[ 0 ]", 36, 0},
      {"pos.trDelta[ 1 ]", 40, 0},
      {"pos.trDelta[ 2 ]", 44, 0},
      {"apos.trType", 48, 8},
      {"apos.trTime", 52, 32},
      {"apos.trDuration", 56, 32},
      {"apos.trBase[ 0 ]", 60, 0},
      {"apos.trBase[ 1 ]", 64, 0},
      {"apos.trBase[ 2 ]", 68, 0},
      {"apos.trDelta[ 0 ]", 72, 0},
      {"apos.trDelta[ 1 ]", 76, 0},
      {"apos.trDelta[ 2 ]", 80, 0},
      {"time", 84, 32},
      {"time2", 88, 32},
      {"origin[ 0 ]", 92, 0},
      {"origin[ 1 ]", 96, 0},
      {"origin[ 2 ]", 100, 0},
      {"origin2[ 0 ]", 104, 0},
      {"origin2[ 1 ]", 108, 0},
      {"origin2[ 2 ]", 112, 0},
      {"angles[ 0 ]", 116, 0},
      {"angles[ 1 ]", 120, 0},
      {"angles[ 2 ]", 124, 0},
      {"angles2[ 0 ]", 128, 0},
      {"angles2[ 1 ]", 132, 0},
      {"angles2[ 2 ]", 136, 0},
      {"otherEntityNum", 140, 13},
      {"otherEntityNum2", 144, 13},
      {"groundEntityNum", 148, 13},
      {"loopSound", 156, 8},
      {"constantLight", 152, 32},
      {"modelindex", 160, 9},
      {"modelindex2", 164, 9},
      {"frame", 172, 16},
      {"clientNum", 168, 8},
      {"solid", 176, 24},
      {"event", 180, 10},
      {"eventParm", 184, 8},
      {"eventSequence", 188, 8},
      {"events[ 0 ]", 192, 8},
      {"events[ 1 ]", 196, 8},
      {"events[ 2 ]", 200, 8},
      {"events[ 3 ]", 204, 8},
      {"eventParms[ 0 ]", 208, 8},
      {"eventParms[ 1 ]", 212, 8},
      {"eventParms[ 2 ]", 216, 8},
      {"eventParms[ 3 ]", 220, 8},
      {"weapon", 224, 8},
      {"legsAnim", 228, 10},
      {"torsoAnim", 232, 10},
      {"generic1", 240, 10},
      {"misc", 236, 16},
      {"weaponAnim", 244, 10},
  };
  for (int i = 0; i < Net::kEntityFieldCount; ++i) {
    const netField_t& field = entityStateFields[size_t(i)];
    EXPECT_EQ(field.name, expected[i].name) << i;
    EXPECT_EQ(field.offset, expected[i].offset) << i;
    EXPECT_EQ(field.bits, expected[i].bits) << i;
  }
}

TEST(DeltaEntity, UnchangedStatesWriteNothingUnlessForced) {
  entityState_t state{};
  state.number = 17;
  state.origin[1] = 3.5f;
  Buffer buffer;
  MSG_WriteDeltaEntity(&buffer.msg, &state, &state, false);
  EXPECT_EQ(buffer.msg.cursize, 0);
  MSG_WriteDeltaEntity(&buffer.msg, &state, &state, true);
  // A forced write of an unchanged entity is 13 bits of number, a 0 for "not removed" and a 0 for
  // "no change": 13 + 1 + 1 = 15.
  EXPECT_EQ(buffer.msg.uncompsize, 15);
  // With neither an old nor a new state there is no entity to name, so even a forced write adds
  // nothing and the total stays at 15 bits.
  MSG_WriteDeltaEntity(&buffer.msg, nullptr, nullptr, true);
  EXPECT_EQ(buffer.msg.uncompsize, 15);

  buffer.Rewind();
  // Reading the number is the caller's part. The delta reader starts at the removed bit and gets
  // the number as an argument.
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 13), 17);
  entityState_t base{};
  // The written state had eType 0. Reading 4 back shows that an unchanged entity is copied from
  // the reader's own base.
  base.eType = 4;
  entityState_t read;
  MSG_ReadDeltaEntity(&buffer.msg, &base, &read, 17);
  EXPECT_EQ(read.number, 17);
  EXPECT_EQ(read.eType, 4);
}

// weaponAnim is the last table entry, index 60, so this is the longest run of unchanged bits a
// delta can have.
TEST(DeltaEntity, LastFieldChangedSendsEveryBitBeforeIt) {
  entityState_t from{};
  entityState_t to{};
  to.number = 5;
  to.weaponAnim = 3;
  Buffer buffer;
  MSG_WriteDeltaEntity(&buffer.msg, &from, &to, false);
  buffer.Rewind();
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 13), 5);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 1), 0);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 1), 1);
  // The count is the index of the last changed field plus one: 60 + 1 = 61.
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), 61);
  for (int i = 0; i < 60; ++i) ASSERT_EQ(MSG_ReadBits(&buffer.msg, 1), 0) << i;
  // The changed bit, then the nonzero flag, then the value in the field's 10 bits.
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 1), 1);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 1), 1);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 10), 3);
}

// Each field's coding after the entity header and the unchanged bits before it.
struct FieldBits {
  // Stops just before the changed bit of the field at index. The two states must differ, since an
  // unforced write of equal states leaves the message empty, and every field before index must be
  // equal, because one bit is skipped for each.
  explicit FieldBits(const entityState_t& from, const entityState_t& to, int index) {
    MSG_WriteDeltaEntity(&buffer.msg, &from, &to, false);
    buffer.Rewind();
    MSG_ReadBits(&buffer.msg, 13);
    MSG_ReadBits(&buffer.msg, 2);
    count = MSG_ReadByte(&buffer.msg);
    for (int i = 0; i < index; ++i) MSG_ReadBits(&buffer.msg, 1);
  }
  int32_t Next(int bits) { return MSG_ReadBits(&buffer.msg, bits); }
  Buffer buffer;
  int count;
};

TEST(DeltaEntity, FloatCodings) {
  const int origin0 = 22;
  struct Case {
    float from;
    float to;
    // The width of each successive read, paired by position with the value expected in bits.
    std::vector<int> widths;
    std::vector<int32_t> bits;
  };
  // After the changed bit and the nonzero flag, a third bit chooses the form: 0 for a 13-bit
  // integer offset by 4096, 1 for the raw 32 bits. 100 is sent as 100 + 4096 = 4196, and the short
  // range runs from -4096 (sent as 0) to 4095 (sent as 8191). 4096 would need 8192, which does not
  // fit in 13 bits, so it goes out whole, as does the fraction 0.5. Both zeros end at the nonzero
  // flag.
  const Case cases[] = {
      {0.0f, 100.0f, {1, 1, 1, 13}, {1, 1, 0, 4196}},
      {0.0f, -4096.0f, {1, 1, 1, 13}, {1, 1, 0, 0}},
      {0.0f, 4095.0f, {1, 1, 1, 13}, {1, 1, 0, 8191}},
      {0.0f, 4096.0f, {1, 1, 1, 32}, {1, 1, 1, std::bit_cast<int32_t>(4096.0f)}},
      {0.0f, 0.5f, {1, 1, 1, 32}, {1, 1, 1, std::bit_cast<int32_t>(0.5f)}},
      {0.0f, -4097.0f, {1, 1, 1, 32}, {1, 1, 1, std::bit_cast<int32_t>(-4097.0f)}},
      {0.0f, -0.0f, {1, 1}, {1, 0}},
      {7.0f, 0.0f, {1, 1}, {1, 0}},
  };
  for (const Case& c : cases) {
    entityState_t from{};
    entityState_t to{};
    from.origin[0] = c.from;
    to.origin[0] = c.to;
    FieldBits field(from, to, origin0);
    // Only origin[0], index 22, differs, so the count is 23.
    EXPECT_EQ(field.count, origin0 + 1);
    for (size_t i = 0; i < c.bits.size(); ++i) {
      EXPECT_EQ(field.Next(c.widths[i]), c.bits[i]) << c.to << " piece " << i;
    }
  }
}

TEST(DeltaEntity, IntegerZeroIsOneBit) {
  entityState_t from{};
  entityState_t to{};
  from.eType = 9;
  FieldBits zero(from, to, 0);
  // eType went from 9 to 0: a 1 for changed, a 0 for zero, and no value bits after that.
  EXPECT_EQ(zero.Next(1), 1);
  EXPECT_EQ(zero.Next(1), 0);
  EXPECT_EQ(zero.Next(1), 0);  // padding: the message ends here

  entityState_t read;
  from.number = 3;
  Buffer buffer;
  to.number = 3;
  MSG_WriteDeltaEntity(&buffer.msg, &from, &to, false);
  buffer.Rewind();
  MSG_ReadBits(&buffer.msg, 13);
  // The base still holds 9, so a reader that took the zero flag to mean "keep" would return 9
  // here.
  MSG_ReadDeltaEntity(&buffer.msg, &from, &read, 3);
  EXPECT_EQ(read.eType, 0);
}

TEST(DeltaEntity, RemovalReadsAsAnEmptyState) {
  entityState_t from{};
  from.number = 300;
  from.eType = 2;
  Buffer buffer;
  MSG_WriteDeltaEntity(&buffer.msg, &from, nullptr, true);
  // A removal is the 13-bit number and a single 1 bit, with no changed bit or count: 13 + 1 = 14.
  EXPECT_EQ(buffer.msg.uncompsize, 14);
  buffer.Rewind();
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 13), 300);
  entityState_t read;
  // The fill makes a byte that the reader leaves unwritten show up in the comparison below.
  std::memset(&read, 0x55, sizeof(read));
  MSG_ReadDeltaEntity(&buffer.msg, &from, &read, 300);
  // Nothing of the base survives a removal: its eType of 2 reads as 0, and the number is the
  // removed marker rather than 300.
  entityState_t removed{};
  removed.number = Net::kRemovedEntityNumber;
  EXPECT_TRUE(SameBytes(read, removed));
}

TEST(DeltaEntity, HostileHeadersDrop) {
  entityState_t base{};
  entityState_t read;
  Buffer buffer;
  // The message is still empty here, so the drop must come from the number alone. 8192 is the
  // first value that does not fit in 13 bits.
  ExpectDrop([&] { MSG_ReadDeltaEntity(&buffer.msg, &base, &read, 8192); },
             "Bad delta entity number: 8192");
  ExpectDrop([&] { MSG_ReadDeltaEntity(&buffer.msg, &base, &read, -1); },
             "Bad delta entity number: -1");
  MSG_WriteBits(&buffer.msg, 0, 1);
  MSG_WriteBits(&buffer.msg, 1, 1);
  // One more than the 61 table entries; a reader that accepted it would index past the table.
  MSG_WriteByte(&buffer.msg, 62);
  buffer.Rewind();
  ExpectDrop([&] { MSG_ReadDeltaEntity(&buffer.msg, &base, &read, 1); },
             "invalid entityState field count");
  // A count cut off by the end of the message.
  Buffer cut;
  // Bits go out lowest first, so the value 2 in two bits is a 0 (not removed) and then a 1
  // (changed), the same header as above. The count read after it meets the end of the message.
  MSG_WriteBits(&cut.msg, 2, 2);
  cut.Rewind();
  ExpectDrop([&] { MSG_ReadDeltaEntity(&cut.msg, &base, &read, 1); },
             "invalid entityState field count");
}

TEST(DeltaEntityDeathTest, WritingABadNumberIsFatal) {
  entityState_t from{};
  entityState_t to{};
  to.number = 8192;
  Buffer buffer;
  // The writer ends the process instead of dropping, so the call has to run in a child process
  // that is expected to exit with code 1.
  EXPECT_EXIT(MSG_WriteDeltaEntity(&buffer.msg, &from, &to, true), ::testing::ExitedWithCode(1),
              "MSG_WriteDeltaEntity: Bad entity number: 8192");
}

// Random words of the kinds a field can hold: small and large integral floats, fractions,
// signed zeros and NaNs for floats; values that fit the width for integers.
uint32_t RandomWord(std::mt19937& random, int bits) {
  // A third of the words are zero, so the zero codings come up often.
  if (random() % 3 == 0) return 0;
  if (bits == Net::kFloatField || bits == Net::kArrayField) {
    switch (random() % 6) {
      case 0:
        // From -4096 to 4095, exactly the range of the short float form; the next case reaches far
        // beyond it, so both forms are used.
        return std::bit_cast<uint32_t>(float(int(random() % 8192) - 4096));
      case 1:
        return std::bit_cast<uint32_t>(float(int(random() % 200000) - 100000));
      case 2:
        return std::bit_cast<uint32_t>(float(random()) / 1024.0f);
      case 3:
        return std::bit_cast<uint32_t>(std::nanf(""));
      default:
        return uint32_t(random());
    }
  }
  int n = bits < 0 ? -bits : bits;
  // Shifting a 32-bit value by 32 is undefined in C++, so full-width fields take the random word
  // unmasked.
  uint32_t value = n < 32 ? uint32_t(random()) & ((1u << n) - 1) : uint32_t(random());
  // Extends the sign as the reader does for negative widths. For -8 and a value of 0x90, bit 7 is
  // set, so the word becomes 0xFFFFFF90, which is -112; without this the word could not survive a
  // round trip.
  if (bits < 0 && n < 32 && (value >> (n - 1)) & 1) value |= ~0u << n;
  return value;
}

// What a word becomes on the way: the wire has no negative zero.
uint32_t Arrived(uint32_t word, int bits) {
  if (bits == Net::kFloatField && word == std::bit_cast<uint32_t>(-0.0f)) return 0;
  return word;
}

// Each field has a one in four chance of a new word, and that word may equal the old one. The rest
// stays equal to base, which gives the sparse deltas the coding is meant for.
entityState_t RandomEntity(std::mt19937& random, int number, const entityState_t& base) {
  entityState_t state = base;
  state.number = number;
  for (const netField_t& field : entityStateFields) {
    if (random() % 4 == 0) SetWordOf(&state, field.offset, RandomWord(random, field.bits));
  }
  return state;
}

TEST(DeltaEntity, RoundTripsRandomSnapshots) {
  std::mt19937 random(31337);
  for (int round = 0; round < 100; ++round) {
    Buffer buffer;
    std::vector<entityState_t> bases;
    std::vector<entityState_t> states;
    // Numbers rise strictly, by 1 to 400 each time, so no entity appears twice in a snapshot.
    for (int number = int(random() % 20); number < Net::kMaxEntities;
         number += 1 + int(random() % 400)) {
      bases.push_back(RandomEntity(random, number, entityState_t{}));
      states.push_back(RandomEntity(random, number, bases.back()));
      // Forced, so that an entity without changes is still in the message and the reading loop can
      // match states by position.
      MSG_WriteDeltaEntity(&buffer.msg, &bases.back(), &states.back(), true);
    }
    MSG_WriteBits(&buffer.msg, Net::kRemovedEntityNumber, Net::kEntityNumberBits);
    // An overflowed message would be incomplete, and every comparison below would fail for the
    // wrong reason.
    ASSERT_FALSE(buffer.msg.overflowed);

    buffer.Rewind();
    for (size_t i = 0; i < states.size(); ++i) {
      int number = MSG_ReadBits(&buffer.msg, Net::kEntityNumberBits);
      ASSERT_EQ(number, states[i].number);
      entityState_t read;
      MSG_ReadDeltaEntity(&buffer.msg, &bases[i], &read, number);
      for (const netField_t& field : entityStateFields) {
        // Compared as words, so that NaNs match by their bits; a float of -0.0f is expected back
        // as 0.
        ASSERT_EQ(WordOf(&read, field.offset),
                  Arrived(WordOf(&states[i], field.offset), field.bits))
            << field.name;
      }
      EXPECT_EQ(read.number, number);
    }
    // The end marker is read correctly only if the readers consumed exactly the bits that were
    // written for all entities.
    EXPECT_EQ(MSG_ReadBits(&buffer.msg, Net::kEntityNumberBits), Net::kRemovedEntityNumber);
    EXPECT_LE(buffer.msg.readcount, buffer.msg.cursize);
  }
}

TEST(DeltaEntity, WriterCountsChangedFields) {
  // Index 20 is the time field. Its counter keeps what earlier tests added, so only the difference
  // is checked: two writes, two more uses.
  int before = entityStateFields[20].used;
  entityState_t from{};
  entityState_t to{};
  to.time = 1000;
  Buffer buffer;
  MSG_WriteDeltaEntity(&buffer.msg, &from, &to, false);
  MSG_WriteDeltaEntity(&buffer.msg, &from, &to, false);
  EXPECT_EQ(entityStateFields[20].used, before + 2);
}

netField_t Field(std::string name, int offset, int bits) {
  return netField_t{std::move(name), offset, bits, 0};
}

TEST(PlayerStateTable, InstallChecksEveryEntry) {
  struct Case {
    const char* what;
    std::vector<netField_t> table;
    int size;
    bool accepted;
  };
  // The field count travels in one byte, so 255 entries is the largest table and 256 is refused
  // below.
  std::vector<netField_t> full(255, Field("x", 0, 8));
  std::vector<netField_t> tooMany(256, Field("x", 0, 8));
  // Each limit is tried on both sides. An array covers 16 words, or 64 bytes: at 536 it ends at
  // 600 and fits, at 540 it ends at 604 and does not. Widths run from -31 to 32, and sizes from
  // 116 to 600 in steps of 4.
  const Case cases[] = {
      {"last word", {Field("last", 596, 32)}, 600, true},
      {"last array", {Field("array", 536, Net::kArrayField)}, 600, true},
      {"smallest block", {Field("a", 112, -31)}, 116, true},
      {"255 entries", full, 600, true},
      {"array past the end", {Field("array", 540, Net::kArrayField)}, 600, false},
      {"word past the end", {Field("word", 600, 32)}, 600, false},
      {"unaligned", {Field("word", 6, 32)}, 600, false},
      {"negative offset", {Field("word", -4, 32)}, 600, false},
      {"too wide", {Field("word", 0, 33)}, 600, false},
      {"too wide signed", {Field("word", 0, -32)}, 600, false},
      {"size not a multiple of 4", {Field("word", 0, 8)}, 598, false},
      {"block too small", {Field("word", 0, 8)}, 112, false},
      {"block too large", {Field("word", 0, 8)}, 604, false},
      {"256 entries", tooMany, 600, false},
  };
  for (const Case& c : cases) {
    // Starting from a known table shows that a refused install leaves the previous one, with its
    // size, fully in place.
    MSG_SetPlayerStateNetcodeTable({Field("kept", 0, 8)}, 200);
    if (c.accepted) {
      MSG_SetPlayerStateNetcodeTable(c.table, c.size);
      EXPECT_EQ(MSG_PlayerStateSize(), c.size) << c.what;
      EXPECT_EQ(MSG_PlayerStateFields().size(), c.table.size()) << c.what;
    } else {
      ExpectDrop([&] { MSG_SetPlayerStateNetcodeTable(c.table, c.size); },
                 "bad playerstate netcode table");
      EXPECT_EQ(MSG_PlayerStateSize(), 200) << c.what;
      ASSERT_EQ(MSG_PlayerStateFields().size(), 1u) << c.what;
      EXPECT_EQ(MSG_PlayerStateFields()[0].name, "kept") << c.what;
    }
  }
}

// A table like a gamelogic's: integers of several widths, floats and one array.
std::vector<netField_t> SampleTable() {
  // Tests below rely on these positions: flags is index 3, stats 4 and speed 7 of nine entries.
  // The stats array covers bytes 16 to 79, and with a size of 120 the bytes from 96 on belong to
  // no field.
  return {Field("commandTime", 4, 32),
          Field("origin[0]", 0, 0),
          Field("ping", 12, -16),
          Field("flags", 8, 8),
          Field("stats", 16, Net::kArrayField),
          Field("viewheight", 80, -8),
          Field("clientNum", 84, 8),
          Field("speed", 88, 0),
          Field("misc", 92, 1)};
}

TEST(DeltaPlayer, IntegersHaveNoZeroShortcut) {
  MSG_SetPlayerStateNetcodeTable(SampleTable(), 120);
  playerState_t from{};
  playerState_t to{};
  SetWordOf(&from, 4, 1234);
  Buffer buffer;
  MSG_WriteDeltaPlayerstate(&buffer.msg, &from, &to);
  // The count byte, the changed bit and all 32 value bits, although the new value is 0. Entity
  // integers would stop at a zero flag instead.
  EXPECT_EQ(buffer.msg.uncompsize, 8 + 1 + 32);
  buffer.Rewind();
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), 1);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 1), 1);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 32), 0);
}

TEST(DeltaPlayer, ArraySendsAMaskAndTheChangedWords) {
  MSG_SetPlayerStateNetcodeTable(SampleTable(), 120);
  playerState_t from{};
  playerState_t to{};
  SetWordOf(&to, 16 + 4 * 3, 70000);
  SetWordOf(&to, 16 + 4 * 15, uint32_t(-2));
  Buffer buffer;
  MSG_WriteDeltaPlayerstate(&buffer.msg, &from, &to);
  buffer.Rewind();
  // stats is index 4, so the count is 5 and four unchanged bits come first.
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), 5);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(MSG_ReadBits(&buffer.msg, 1), 0);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 1), 1);
  // One mask bit per array word: words 3 and 15 changed, so 0x0008 | 0x8000 = 0x8008.
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 16), 0x8008);
  // Array words travel as 16 bits, so 70000 loses its upper half: 70000 - 65536 = 4464.
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 16), 4464);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, -16), -2);

  buffer.Rewind();
  playerState_t read;
  // A null base stands for an all-zero state, so word 4, which is not in the mask, reads as 0.
  MSG_ReadDeltaPlayerstate(&buffer.msg, nullptr, &read);
  EXPECT_EQ(WordOf(&read, 16 + 4 * 3), 4464u);
  EXPECT_EQ(WordOf(&read, 16 + 4 * 15), uint32_t(-2));
  EXPECT_EQ(WordOf(&read, 16 + 4 * 4), 0u);
}

TEST(DeltaPlayer, ArrayCutByTheEndOfTheMessageReadsAllOnes) {
  MSG_SetPlayerStateNetcodeTable({Field("stats", 0, Net::kArrayField)}, 120);
  Buffer buffer;
  MSG_WriteByte(&buffer.msg, 1);
  MSG_WriteBits(&buffer.msg, 1, 1);
  // The message ends after the changed bit. The mask read past the end comes back as all ones, so
  // all 16 words count as changed, and each of them then reads as -1.
  buffer.Rewind();
  playerState_t base{};
  SetWordOf(&base, 64, 99);  // outside the array: kept
  playerState_t read;
  MSG_ReadDeltaPlayerstate(&buffer.msg, &base, &read);
  for (int j = 0; j < Net::kArrayWords; ++j) EXPECT_EQ(WordOf(&read, 4 * j), uint32_t(-1)) << j;
  EXPECT_EQ(WordOf(&read, 64), 99u);
}

TEST(DeltaPlayer, HostileCountsDrop) {
  MSG_SetPlayerStateNetcodeTable(SampleTable(), 120);
  playerState_t read;
  Buffer buffer;
  // One more than the nine entries of the sample table.
  MSG_WriteByte(&buffer.msg, 10);
  buffer.Rewind();
  ExpectDrop([&] { MSG_ReadDeltaPlayerstate(&buffer.msg, nullptr, &read); },
             "invalid playerState field count");
  // With no data at all, the count itself is read past the end and has to be refused as well.
  Buffer empty;
  ExpectDrop([&] { MSG_ReadDeltaPlayerstate(&empty.msg, nullptr, &read); },
             "invalid playerState field count");
}

TEST(DeltaPlayer, RoundTripsRandomStatesAndTables) {
  std::mt19937 random(777);
  for (int round = 0; round < 200; ++round) {
    int size = Net::kMinPlayerStateSize + 4 * int(random() % 122);
    std::vector<netField_t> table;
    for (int count = 1 + int(random() % 60); count > 0; --count) {
      int kind = int(random() % 4);
      if (kind == 0 && size >= 64) {
        // The last possible start is size - 64, so that the 16 words of the array end inside the
        // block.
        table.push_back(Field("array", 4 * int(random() % ((size - 64) / 4 + 1)), 99));
      } else {
        // Signed widths run from -1 to -31 and unsigned ones from 1 to 32, the full range the
        // table check accepts.
        int bits = kind == 1                   ? 0
                   : RandomWord(random, 8) % 2 ? -int(1 + random() % 31)
                                               : int(1 + random() % 32);
        table.push_back(Field("word", 4 * int(random() % (size / 4)), bits));
      }
    }
    // Fields that share a word would overwrite each other; keep the first of each.
    std::vector<bool> taken(size_t(size / 4), false);
    std::vector<netField_t> distinct;
    for (const netField_t& field : table) {
      int words = field.bits == 99 ? 16 : 1;
      bool clash = false;
      // Looks at every word of the field before claiming one, so a rejected array leaves no words
      // marked as taken.
      for (int w = 0; w < words; ++w) clash |= taken[size_t(field.offset / 4 + w)];
      if (clash) continue;
      for (int w = 0; w < words; ++w) taken[size_t(field.offset / 4 + w)] = true;
      distinct.push_back(field);
    }
    MSG_SetPlayerStateNetcodeTable(distinct, size);

    // Changes only words that belong to a field. A change anywhere else would not be sent, and the
    // comparison with to would fail.
    auto randomState = [&](const playerState_t& base) {
      playerState_t state = base;
      for (const netField_t& field : distinct) {
        if (random() % 3 != 0) continue;
        if (field.bits == 99) {
          for (int w = 0; w < 16; ++w) {
            // Array words are sent as signed 16-bit values, so only values in that range come back
            // whole.
            if (random() % 2) SetWordOf(&state, field.offset + 4 * w, RandomWord(random, -16));
          }
        } else {
          SetWordOf(&state, field.offset, RandomWord(random, field.bits));
        }
      }
      return state;
    };
    playerState_t from = randomState(playerState_t{});
    playerState_t to = randomState(from);
    Buffer buffer;
    // Reader and writer have to agree on the base, so one choice is made here and used for both
    // calls.
    bool fromNothing = random() % 4 == 0;
    MSG_WriteDeltaPlayerstate(&buffer.msg, fromNothing ? nullptr : &from, &to);
    buffer.Rewind();
    playerState_t read;
    std::memset(&read, 0xEE, sizeof(read));
    MSG_ReadDeltaPlayerstate(&buffer.msg, fromNothing ? nullptr : &from, &read);
    for (int offset = 0; offset < size; offset += 4) {
      // Only a float field changes a word on the way, so 32 serves for words without a field and
      // for the later words of an array.
      int bits = 32;
      for (const netField_t& field : distinct) {
        if (field.offset == offset) bits = field.bits;
      }
      ASSERT_EQ(WordOf(&read, offset), Arrived(WordOf(&to, offset), bits))
          << "round " << round << " offset " << offset;
    }
    // The word just after the block still holds the fill, so the reader wrote no further than the
    // installed size.
    EXPECT_EQ(WordOf(&read, size), 0xEEEEEEEEu);
    EXPECT_LE(buffer.msg.readcount, buffer.msg.cursize);
  }
}

TEST(DeltaPlayer, NegativeZeroArrivesAsZero) {
  MSG_SetPlayerStateNetcodeTable(SampleTable(), 120);
  playerState_t to{};
  SetWordOf(&to, 88, std::bit_cast<uint32_t>(-0.0f));
  Buffer buffer;
  MSG_WriteDeltaPlayerstate(&buffer.msg, nullptr, &to);
  buffer.Rewind();
  // speed is index 7, so the count is 8 and seven unchanged bits follow.
  EXPECT_EQ(MSG_ReadByte(&buffer.msg), 8);
  for (int i = 0; i < 7; ++i) MSG_ReadBits(&buffer.msg, 1);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 1), 1);
  // Player floats have no nonzero flag. A 0 here picks the short form, and zero is sent as 0 +
  // 4096.
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 1), 0);
  EXPECT_EQ(MSG_ReadBits(&buffer.msg, 13), 4096);
}

class ShowNet : public ::testing::Test {
 protected:
  // The level is global, so leaving it set would make later tests print.
  void TearDown() override { MSG_SetShowNet(0); }
  TestSupport::CaptureTarget capture;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line == text) return true;
  }
  return false;
}

// The pattern has to match a whole line, not just a part of it.
bool HasMatch(const std::vector<std::string>& lines, const std::string& pattern) {
  std::regex expression(pattern);
  for (const std::string& line : lines) {
    if (std::regex_match(line, expression)) return true;
  }
  return false;
}

TEST_F(ShowNet, EntityLinesNameTheChangedFields) {
  MSG_SetShowNet(2);
  entityState_t from{};
  from.eFlags = 5;
  entityState_t to{};
  to.number = 12;
  to.eType = 3;
  to.origin[0] = 2.0f;
  to.origin[1] = 0.25f;
  Buffer removal;
  MSG_WriteDeltaEntity(&removal.msg, &to, nullptr, false);
  // The writer prints removals at this level, while the ordinary delta written below prints
  // nothing until it is read.
  EXPECT_TRUE(HasLine(capture.Lines(), "W|  0: #12  remove"));

  capture.Clear();
  Buffer buffer;
  MSG_WriteDeltaEntity(&buffer.msg, &from, &to, false);
  EXPECT_TRUE(capture.Lines().empty());
  buffer.Rewind();
  MSG_ReadBits(&buffer.msg, 13);
  entityState_t read;
  MSG_ReadDeltaEntity(&buffer.msg, &from, &read, 12);
  std::vector<std::string> lines = capture.Lines();
  // The five lines are the entity header, eType, the two origin parts and the bit count at the
  // end.
  ASSERT_EQ(lines.size(), 5u);  // eFlags changed to zero prints nothing
  EXPECT_TRUE(HasMatch(lines, R"(  \d: #12  )"));
  EXPECT_TRUE(HasLine(lines, "eType:3 "));
  // A float that went out in the short form prints as an integer; 0.25, sent whole, prints with
  // its decimals.
  EXPECT_TRUE(HasLine(lines, "origin[ 0 ]:2 "));
  EXPECT_TRUE(HasLine(lines, "origin[ 1 ]:0.250000 "));
  EXPECT_TRUE(HasMatch(lines, R"( \(\d+ bits\))"));

  capture.Clear();
  removal.Rewind();
  MSG_ReadBits(&removal.msg, 13);
  MSG_ReadDeltaEntity(&removal.msg, &from, &read, 12);
  EXPECT_TRUE(HasMatch(capture.Lines(), R"(  \d: #12  remove)"));

  capture.Clear();
  // The same message is decoded again at a negative level, which has to keep the entity reader
  // silent.
  MSG_SetShowNet(-2);
  buffer.Rewind();
  MSG_ReadBits(&buffer.msg, 13);
  MSG_ReadDeltaEntity(&buffer.msg, &from, &read, 12);
  EXPECT_TRUE(capture.Lines().empty());
}

TEST_F(ShowNet, PlayerStateLines) {
  MSG_SetPlayerStateNetcodeTable(SampleTable(), 120);
  MSG_SetShowNet(4);
  playerState_t to{};
  SetWordOf(&to, 8, 7);
  // Offset 20 is the second word of stats. Arrays print their name without values, unlike flags
  // with its 7.
  SetWordOf(&to, 20, 1);
  Buffer buffer;
  MSG_WriteDeltaPlayerstate(&buffer.msg, nullptr, &to);
  buffer.Rewind();
  playerState_t read;
  MSG_ReadDeltaPlayerstate(&buffer.msg, nullptr, &read);
  std::vector<std::string> lines = capture.Lines();
  EXPECT_TRUE(HasLine(lines, "W|  0: playerstate "));
  EXPECT_TRUE(HasLine(lines, "  0: playerstate "));
  EXPECT_TRUE(HasLine(lines, "flags:7 "));
  EXPECT_TRUE(HasLine(lines, "stats "));
}

TEST_F(ShowNet, FieldInfoListsMostUsedFirst) {
  MSG_SetPlayerStateNetcodeTable(SampleTable(), 120);
  entityState_t from{};
  entityState_t to{};
  to.weaponAnim = 1;
  Buffer buffer;
  // The use counters still hold the counts of earlier tests, so the field is written often enough
  // to come out ahead. Resetting cursize and bit each time keeps the message from filling up.
  for (int i = 0; i < 10000; ++i) {
    buffer.msg.cursize = 0;
    buffer.msg.bit = 0;
    MSG_WriteDeltaEntity(&buffer.msg, &from, &to, false);
  }
  MSG_FieldInfo_f();
  std::vector<std::string> lines = capture.Lines();
  // Two heading lines, 61 entity fields and a closing line put the player heading at index 64; two
  // headings, nine fields and a closing line follow. That is 76 lines.
  ASSERT_GE(lines.size(), size_t(2 + 61 + 1 + 2 + 9 + 1));
  EXPECT_EQ(lines[0], "Entitystate fields in order of priority");
  EXPECT_EQ(lines[1], "netField_t entityStateFields[] = {");
  EXPECT_EQ(lines[2], "{ NETF (weaponAnim), 10 },");
  EXPECT_EQ(lines[63], "};");
  EXPECT_EQ(lines[64], "Playerstate fields in order of priority");
  EXPECT_EQ(lines[65], "netField_t playerStateFields[] = {");
  EXPECT_TRUE(HasLine(lines, "{ PSF(stats), 99 },"));
}

}  // namespace
