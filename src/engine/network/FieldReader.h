// The fast reader of a bit-stream message's fields, for parsing snapshots: what a client reads
// most. Every read gives exactly what the message's own readers (Message.h) and delta decoders
// (Delta.h) give, past the end of the data and of the storage included; only the way is shorter:
//
// - the read position and a 64-bit window of the stream live in the reader, which is inline
//   throughout, so that a reader made for one message stays in registers while it is parsed;
// - a read of fewer than 8 bits shifts the window, without the code table;
// - whole bytes take one table lookup each; runs of unchanged-field bits are skipped at once, and
//   the common shapes of an entity's header and float values come out of one window.
//
// Reads within the last 8 bytes of the storage go through MSG_ReadBits, which knows the storage
// end. The reader takes the message's position when made and puts it back in Finish (or when it
// is destroyed); nothing else may read the message meanwhile. Main thread only.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#include "engine/network/HuffmanCode.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"
#include "engine/network/Protocol.h"

class FieldReader {
 public:
  // A bit-stream message (not out-of-band).
  explicit FieldReader(msg_t* msg);
  ~FieldReader() { Finish(); }
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;

  // Stores the position back into the message, as its own readers would have left it.
  void Finish() const {
    if (!cursor_.moved) return;
    cursor_.msg->bit = cursor_.Position();
    cursor_.msg->readcount = cursor_.ReadCount();
  }

  // As MSG_ReadBits: a negative count sign-extends; a bad count drops the game.
  int32_t ReadBits(int bits) { return cursor_.ReadBits(bits); }
  // As MSG_ReadByte, MSG_ReadShort and MSG_ReadLong: -1 past the end.
  int ReadByte() { return cursor_.ReadByte(); }
  int ReadShort() { return cursor_.ReadShort(); }
  int32_t ReadLong() { return cursor_.ReadLong(); }
  // As MSG_ReadData.
  void ReadData(void* data, int length) { cursor_ = ReadDataAt(cursor_, data, length); }
  // As MSG_ReadDeltaEntity, after the caller read the entity number.
  void ReadDeltaEntity(const entityState_t* from, entityState_t* to, int number);
  // As MSG_ReadDeltaPlayerstate.
  void ReadDeltaPlayerstate(const playerState_t* from, playerState_t* to) {
    cursor_ = ReadPlayerStateAt(cursor_, from, to);
  }

  // The read count the message would hold now, and whether it is past the received data.
  int ReadCount() const { return cursor_.ReadCount(); }
  int Bit() const { return cursor_.Position(); }
  bool PastEnd() const { return cursor_.PastEnd(); }

 private:
  // Larger storage would let bit positions pass 31 bits; the message's own reader takes it.
  static constexpr int32_t kMaxWindowedStorage = 1 << 26;

  // The reading state and the reads themselves. Trivially copyable, and passed by value to what
  // is out of line, so that no reader's address escapes.
  struct Cursor {
    msg_t* msg;
    const uint8_t* data;
    // The last byte index from which a whole 8-byte window lies in the storage (negative: none).
    int32_t lastWindow;
    int32_t dataEndBits;
    int32_t dataSize;
    int32_t startReadCount;
    bool moved;  // a read happened: the read count follows the position
    bool printEntities;
    // The stream bits from the position on: `available` of them, at most 63 so that any count
    // of them shifts out plainly; any bit above them is zero or the stream's own bit there.
    uint64_t window;
    int32_t available;
    // The stream position just past the window's available bits: a whole byte while the window
    // is filled, so that it can be topped up without waiting for the reads before.
    int32_t fillBits;

    int32_t Position() const { return fillBits - available; }
    // An empty window at an arbitrary position.
    void MoveTo(int32_t position) {
      window = 0;
      available = 0;
      fillBits = position;
      moved = true;
    }
    int ReadCount() const { return moved ? (Position() >> 3) + 1 : startReadCount; }
    bool PastEnd() const { return ReadCount() > dataSize; }
    int32_t ReadBits(int bits);
    int ReadByte();
    int ReadShort();
    int32_t ReadLong();
    // An unsigned read of 1 to 32 bits.
    uint32_t Unsigned(int count);
    uint32_t DecodeCoded(int count);
    // Fills the window to at least kFilledBits bits. False near the storage end.
    static constexpr int kFilledBits = 56;
    bool Refill();
    // The 8 stream bytes from byte index on, little-endian.
    uint64_t Load(int32_t index) const;
    void Consume(int bits) {
      window >>= bits;
      available -= bits;
      moved = true;
    }
    // Reads zero bits up to `limit` of them and the set bit after them; returns how many zeros
    // there were (limit: no set bit was read).
    int ReadToSetBit(int limit);
    // A float field's value form; with print, its piece of the debug line.
    uint32_t ReadFloatValue(const netField_t& field, bool print);

    // Reads that take several values from one window when it holds them, and one by one when it
    // does not; the results are the same.
    static constexpr int kRemovedEntity = -2;
    static constexpr int kUnchangedEntity = -3;
    // The entity header after the number: the removed and changed bits, then the field count
    // (-1 past the end).
    int ReadEntityHeader();
    // A changed entity field after its changed bit: the zero bit, then the value.
    uint32_t ReadEntityValue(const netField_t& field, bool print);
    // The common shapes of an entity float from the window's bits at `skip` on: the zero bit
    // alone, or the zero bit, form bit, 5 raw bits and one code. Returns kZeroFloat or
    // kIntegralFloat (with the value) after reading them, or kOtherFloat having read nothing.
    static constexpr int kOtherFloat = 0;
    static constexpr int kZeroFloat = 1;
    static constexpr int kIntegralFloat = 2;
    int ReadCommonEntityFloat(int skip, int32_t& value);
    template <bool kPrint>
    void ReadEntity(const entityState_t* from, entityState_t* to, int number);
  };

  // Near the storage end: the message's own reader, which knows where the storage ends.
  struct StorageEndRead {
    uint32_t value;
    int32_t position;
  };
  [[gnu::noinline]] static StorageEndRead ReadAtStorageEnd(msg_t* msg, int32_t position, int count);
  static Cursor ReadDataAt(Cursor cursor, void* data, int length);
  static Cursor ReadPlayerStateAt(Cursor cursor, const playerState_t* from, playerState_t* to);
  [[gnu::cold]] static Cursor ReadEntityPrinting(Cursor cursor, const entityState_t* from,
                                                 entityState_t* to, int number);
  static bool PrintsEntities();
  [[noreturn, gnu::cold]] static void FailOutOfBand();
  [[noreturn, gnu::cold]] static void DropBadBits(int bits);
  [[noreturn, gnu::cold]] static void DropBadEntityNumber(int number);
  [[noreturn, gnu::cold]] static void DropBadEntityCount();
  [[gnu::cold]] static void PrintInteger(const netField_t& field, int32_t value);
  [[gnu::cold]] static void PrintFloat(const netField_t& field, uint32_t word);
  [[gnu::cold]] static void PrintEntity(const char* format, int readCount, int number);
  // The closing " (%i bits)" with the change of the debug output's bit measure.
  [[gnu::cold]] static void PrintBits(int startCount, int startBit, int count, int bit);

  Cursor cursor_;
};

inline FieldReader::FieldReader(msg_t* msg)
    : cursor_{msg, msg->data,
              // A negative position reads through the message's own reader.
              msg->maxsize <= kMaxWindowedStorage && msg->bit >= 0 ? msg->maxsize - 8 : INT_MIN,
              std::clamp(msg->cursize, 0, std::max(msg->maxsize, 0)) * 8, msg->cursize,
              msg->readcount, false, PrintsEntities(), 0, 0, msg->bit} {
  if (msg->oob) [[unlikely]]
    FailOutOfBand();
}

inline void FieldReader::ReadDeltaEntity(const entityState_t* from, entityState_t* to, int number) {
  if (uint32_t(number) >= uint32_t(Net::kMaxEntities)) [[unlikely]]
    DropBadEntityNumber(number);
  if (cursor_.printEntities) [[unlikely]] {
    cursor_ = ReadEntityPrinting(cursor_, from, to, number);
  } else {
    cursor_.ReadEntity<false>(from, to, number);
  }
}

inline uint64_t FieldReader::Cursor::Load(int32_t index) const {
  uint64_t word;
  std::memcpy(&word, data + index, sizeof(word));
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline bool FieldReader::Cursor::Refill() {
  if ((fillBits & 7) == 0 && available < kFilledBits) {
    // The next whole bytes go above the available bits.
    int32_t index = fillBits >> 3;
    if (index > lastWindow) [[unlikely]]
      return false;
    window |= Load(index) << available;
    int added = (63 - available) & ~7;
    available += added;
    fillBits += added;
    return true;
  }
  int32_t position = Position();
  int32_t index = position >> 3;
  if (index > lastWindow) [[unlikely]]
    return false;
  window = Load(index) >> (position & 7);
  // Up to the next whole byte past 56 bits, so that the window can be topped up.
  available = (position & 7) == 0 ? 56 : 64 - (position & 7);
  fillBits = position + available;
  return true;
}

inline uint32_t FieldReader::Cursor::Unsigned(int count) {
  // A coded read takes at most 11 bits per whole byte.
  int needed = count < 8 ? count : (count & 7) + (count >> 3) * HuffmanCode::kMaxCodeBits;
  if (available < needed && !Refill()) [[unlikely]] {
    StorageEndRead read = ReadAtStorageEnd(msg, Position(), count);
    MoveTo(read.position);
    return read.value;
  }
  if (count < 8) {
    uint32_t value = uint32_t(window) & ((1u << count) - 1);
    Consume(count);
    return value;
  }
  return DecodeCoded(count);
}

// The raw low bits, then one code per whole byte, all within the window.
inline uint32_t FieldReader::Cursor::DecodeCoded(int count) {
  const uint16_t* table = messageHuffmanCode.decode.data();
  int raw = count & 7;
  uint32_t value = uint32_t(window) & ((1u << raw) - 1);
  uint64_t rest = window >> raw;
  int used = raw;
  moved = true;
  for (int shift = raw; shift < count; shift += 8) {
    uint16_t entry = table[rest & HuffmanCode::kDecodeMask];
    uint32_t symbol = entry & HuffmanCode::kSymbolMask;
    int length = entry >> HuffmanCode::kLengthShift;
    used += length;
    if (symbol == uint32_t(Huff::kNytSymbol)) [[unlikely]] {
      // No writer codes the escape: the message ends here.
      MoveTo(std::max(Position() + used, dataEndBits));
      return value;
    }
    rest >>= length;
    value |= symbol << shift;
  }
  window = rest;
  available -= used;
  return value;
}

inline int32_t FieldReader::Cursor::ReadBits(int bits) {
  if (bits == 0 || bits < -32 || bits > 32) [[unlikely]]
    DropBadBits(bits);
  int count = bits < 0 ? -bits : bits;
  uint32_t value = Unsigned(count);
  if (bits < 0 && count < 32 && ((value >> (count - 1)) & 1) != 0) value |= ~0u << count;
  return int32_t(value);
}

inline int FieldReader::Cursor::ReadByte() {
  uint32_t value = Unsigned(8);
  return PastEnd() ? -1 : int(value);
}

inline int FieldReader::Cursor::ReadShort() {
  uint32_t value = Unsigned(16);
  return PastEnd() ? -1 : int16_t(value);
}

inline int32_t FieldReader::Cursor::ReadLong() {
  uint32_t value = Unsigned(32);
  return PastEnd() ? -1 : int32_t(value);
}

inline int FieldReader::Cursor::ReadToSetBit(int limit) {
  int zeros = 0;
  while (zeros < limit) {
    if (available == 0 && !Refill()) [[unlikely]] {
      for (; zeros < limit; ++zeros) {
        if (Unsigned(1) != 0) return zeros;
      }
      return limit;
    }
    // At most the available bits count: a marker above them stops the count.
    int run = std::countr_zero(window | (uint64_t(1) << available));
    if (zeros + run >= limit) {
      Consume(limit - zeros);
      return limit;
    }
    if (run < available) {
      Consume(run + 1);
      return zeros + run;
    }
    zeros += run;
    Consume(run);
  }
  return limit;
}

inline uint32_t FieldReader::Cursor::ReadFloatValue(const netField_t& field, bool print) {
  if (Unsigned(1) == 0) {
    int32_t value = int32_t(Unsigned(Net::kFloatIntBits)) - Net::kFloatIntBias;
    if (print) [[unlikely]]
      PrintInteger(field, value);
    return std::bit_cast<uint32_t>(float(value));
  }
  uint32_t word = Unsigned(32);
  if (print) [[unlikely]]
    PrintFloat(field, word);
  return word;
}

inline int FieldReader::Cursor::ReadEntityHeader() {
  constexpr int kBits = 2 + HuffmanCode::kMaxCodeBits;
  if (available >= kBits || Refill()) {
    uint64_t bits = window;
    if (bits & 1) {
      Consume(1);
      return kRemovedEntity;
    }
    if ((bits & 2) == 0) {
      Consume(2);
      return kUnchangedEntity;
    }
    uint16_t entry = messageHuffmanCode.decode[(bits >> 2) & HuffmanCode::kDecodeMask];
    uint32_t symbol = entry & HuffmanCode::kSymbolMask;
    if (symbol != uint32_t(Huff::kNytSymbol)) {
      Consume(2 + (entry >> HuffmanCode::kLengthShift));
      return PastEnd() ? -1 : int(symbol);
    }
  }
  if (Unsigned(1) == 1) return kRemovedEntity;
  if (Unsigned(1) == 0) return kUnchangedEntity;
  return ReadByte();
}

inline int FieldReader::Cursor::ReadCommonEntityFloat(int skip, int32_t& value) {
  static_assert(Net::kFloatIntBits == 5 + 8);
  constexpr int kBits = 2 + 5 + HuffmanCode::kMaxCodeBits;
  if (available - skip < kBits) return kOtherFloat;
  uint64_t bits = window >> skip;
  if ((bits & 1) == 0) {
    Consume(skip + 1);
    return kZeroFloat;
  }
  if ((bits & 2) != 0) return kOtherFloat;
  uint16_t entry = messageHuffmanCode.decode[(bits >> 7) & HuffmanCode::kDecodeMask];
  uint32_t symbol = entry & HuffmanCode::kSymbolMask;
  if (symbol == uint32_t(Huff::kNytSymbol)) return kOtherFloat;
  Consume(skip + 7 + (entry >> HuffmanCode::kLengthShift));
  value = int32_t(((bits >> 2) & 31) | symbol << 5) - Net::kFloatIntBias;
  return kIntegralFloat;
}

// The value of a changed entity field whose changed bit was read.
inline uint32_t FieldReader::Cursor::ReadEntityValue(const netField_t& field, bool print) {
  if (field.bits == Net::kFloatField && (available >= kFilledBits || Refill())) {
    int32_t value;
    int shape = ReadCommonEntityFloat(0, value);
    if (shape == kZeroFloat) return 0;
    if (shape == kIntegralFloat) {
      if (print) [[unlikely]]
        PrintInteger(field, value);
      return std::bit_cast<uint32_t>(float(value));
    }
  }
  if (Unsigned(1) == 0) return 0;
  if (field.bits == Net::kFloatField) return ReadFloatValue(field, print);
  int32_t value = ReadBits(field.bits);
  if (print) [[unlikely]]
    PrintInteger(field, value);
  return uint32_t(value);
}

template <bool kPrint>
inline void FieldReader::Cursor::ReadEntity(const entityState_t* from, entityState_t* to,
                                            int number) {
  const int startBits = Position();
  const int startCount = ReadCount();
  int count = ReadEntityHeader();
  if (count == kRemovedEntity) {
    *to = entityState_t{};
    to->number = Net::kRemovedEntityNumber;
    if constexpr (kPrint) PrintEntity("%3i: #%-3i remove", ReadCount(), number);
    return;
  }
  if (count == kUnchangedEntity) {
    if (to != from) *to = *from;
    to->number = number;
    return;
  }
  if (count == -1 || count > Net::kEntityFieldCount) [[unlikely]]
    DropBadEntityCount();

  if (to != from) *to = *from;
  to->number = number;
  if constexpr (kPrint) PrintEntity("%3i: #%-3i ", ReadCount(), number);
  for (int i = 0; i < count;) {
    const netField_t* field;
    uint32_t value;
    if (!kPrint && (available >= kFilledBits || Refill())) {
      // Commonly the window holds the run of unchanged fields, the changed bit and the value.
      int run = std::countr_zero(window | (uint64_t(1) << available));
      if (i + run >= count) {
        Consume(count - i);
        break;
      }
      if (run == available) {
        Consume(run);
        i += run;
        continue;
      }
      i += run;
      field = &entityStateFields[std::size_t(i)];
      int32_t integral;
      int shape =
          field->bits == Net::kFloatField ? ReadCommonEntityFloat(run + 1, integral) : kOtherFloat;
      if (shape == kIntegralFloat) {
        value = std::bit_cast<uint32_t>(float(integral));
      } else if (shape == kZeroFloat) {
        value = 0;
      } else {
        Consume(run + 1);
        value = ReadEntityValue(*field, kPrint);
      }
    } else {
      i += ReadToSetBit(count - i);
      if (i >= count) break;
      field = &entityStateFields[std::size_t(i)];
      value = ReadEntityValue(*field, kPrint);
    }
    std::memcpy(reinterpret_cast<uint8_t*>(to) + field->offset, &value, sizeof(value));
    ++i;
  }
  if constexpr (kPrint) PrintBits(startCount, startBits, ReadCount(), Position());
}
