#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/DeltaCoding.h"
#include "engine/network/NetFields.h"

namespace {

using DeltaCoding::Word;

bool ShowEntities() {
  int level = DeltaCoding::ShowNet();
  return level >= 2 || level == -1;
}

// Writes of fewer than 8 bits are stored raw, so a run of them equals one write of their bits
// joined; the flags between the values go out a few at a time instead of one call each.
class RawBitBatch {
 public:
  explicit RawBitBatch(msg_t* msg) : msg_(msg) {}
  ~RawBitBatch() { Flush(); }
  RawBitBatch(const RawBitBatch&) = delete;
  RawBitBatch& operator=(const RawBitBatch&) = delete;

  void Add(uint32_t value, int bits) {
    if (count_ + bits > kMaxRawBits) Flush();
    pending_ |= value << count_;
    count_ += bits;
  }
  void Flush() {
    if (count_ == 0) return;
    MSG_WriteBits(msg_, int32_t(pending_), count_);
    pending_ = 0;
    count_ = 0;
  }

 private:
  static constexpr int kMaxRawBits = 7;
  msg_t* msg_;
  uint32_t pending_ = 0;
  int count_ = 0;
};

// A changed field: its changed bit, then a zero (of either sign, for a float) as a single bit, or
// a set bit and the value.
void WriteChangedField(RawBitBatch& batch, msg_t* msg, const netField_t& field, uint32_t word) {
  bool zero = field.bits == Net::kFloatField ? std::bit_cast<float>(word) == 0.0f : word == 0;
  if (zero) {
    batch.Add(0b01, 2);
    return;
  }
  batch.Add(0b11, 2);
  batch.Flush();
  if (field.bits == Net::kFloatField) {
    DeltaCoding::WriteFloatValue(msg, word);
  } else {
    MSG_WriteBits(msg, int32_t(word), field.bits);
  }
}

// Raw bits read at once: fewer than 8, which the stream holds uncoded.
constexpr int kMaxRawReadBits = 7;

// Moves past the next set one among the next `left` changed-flags and returns how many unset ones
// came before it (left when none is set). Flags are raw bits, least significant first, so several
// are read at once and the position is put back behind the first set one.
int SkipUnchangedFields(msg_t* msg, int left) {
  int skipped = 0;
  while (skipped < left) {
    const int n = std::min(kMaxRawReadBits, left - skipped);
    const int64_t start = msg->bit;
    // Out-of-band storage reads whole bytes, and at the storage's end a read stops short.
    if (msg->oob || start + n > int64_t(msg->maxsize) * 8) {
      if (MSG_ReadBits(msg, 1) != 0) return skipped;
      ++skipped;
      continue;
    }
    const uint32_t flags = uint32_t(MSG_ReadBits(msg, n));
    if (flags == 0) {
      skipped += n;
      continue;
    }
    const int first = std::countr_zero(flags);
    const int64_t next = start + first + 1;
    msg->bit = int32_t(next);
    msg->readcount = int32_t(next >> 3) + 1;
    return skipped + first;
  }
  return left;
}

uint32_t ReadEntityField(msg_t* msg, const netField_t& field, bool print) {
  if (MSG_ReadBits(msg, 1) == 0) return 0;
  if (field.bits == Net::kFloatField) return DeltaCoding::ReadFloatValue(msg, field, print);
  int32_t value = MSG_ReadBits(msg, field.bits);
  if (print) DeltaCoding::Notice("%s:%i ", field.name, value);
  return uint32_t(value);
}

}  // namespace

void MSG_WriteDeltaEntity(msg_t* msg, const entityState_t* from, const entityState_t* to,
                          bool force) {
  if (to == nullptr) {
    if (from == nullptr) return;
    if (ShowEntities()) DeltaCoding::Notice("W|%3i: #%-3i remove", msg->cursize, from->number);
    MSG_WriteBits(msg, from->number, Net::kEntityNumberBits);
    MSG_WriteBits(msg, 1, 1);
    return;
  }
  if (from == nullptr) Sys::Error("MSG_WriteDeltaEntity: no base for entity %i", to->number);
  if (uint32_t(to->number) >= uint32_t(Net::kMaxEntities)) {
    Sys::Error("MSG_WriteDeltaEntity: Bad entity number: %i", to->number);
  }

  // Most entities of a snapshot did not change: one comparison of the whole record settles them.
  if (!force && std::memcmp(from, to, sizeof(entityState_t)) == 0) return;
  int count = 0;
  for (int i = 0; i < Net::kEntityFieldCount; ++i) {
    netField_t& field = entityStateFields[size_t(i)];
    if (Word(from, field.offset) != Word(to, field.offset)) {
      ++field.used;
      count = i + 1;
    }
  }

  if (count == 0) {
    if (!force) return;
    MSG_WriteBits(msg, to->number, Net::kEntityNumberBits);
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, to->number, Net::kEntityNumberBits);
  // Not removed, then changed.
  MSG_WriteBits(msg, 0b10, 2);
  MSG_WriteByte(msg, count);
  RawBitBatch batch(msg);
  for (int i = 0; i < count; ++i) {
    const netField_t& field = entityStateFields[size_t(i)];
    uint32_t word = Word(to, field.offset);
    if (Word(from, field.offset) == word) {
      batch.Add(0, 1);
      continue;
    }
    WriteChangedField(batch, msg, field, word);
  }
}

void MSG_ReadDeltaEntity(msg_t* msg, const entityState_t* from, entityState_t* to, int number) {
  if (uint32_t(number) >= uint32_t(Net::kMaxEntities)) {
    Sys::Drop("Bad delta entity number: %i", number);
  }
  const bool print = ShowEntities();
  const int startBits = DeltaCoding::BitMeasure(msg->readcount, msg->bit);

  if (MSG_ReadBits(msg, 1) == 1) {
    *to = entityState_t{};
    to->number = Net::kRemovedEntityNumber;
    if (print) DeltaCoding::Notice("%3i: #%-3i remove", msg->readcount, number);
    return;
  }
  if (MSG_ReadBits(msg, 1) == 0) {
    *to = *from;
    to->number = number;
    return;
  }
  int count = MSG_ReadByte(msg);
  if (count == -1 || count > Net::kEntityFieldCount) Sys::Drop("invalid entityState field count");

  entityState_t result = *from;
  result.number = number;
  if (print) DeltaCoding::Notice("%3i: #%-3i ", msg->readcount, number);
  for (int i = SkipUnchangedFields(msg, count); i < count;
       i += 1 + SkipUnchangedFields(msg, count - i - 1)) {
    const netField_t& field = entityStateFields[size_t(i)];
    DeltaCoding::SetWord(&result, field.offset, ReadEntityField(msg, field, print));
  }
  if (print) {
    DeltaCoding::Notice(" (%i bits)",
                        DeltaCoding::BitMeasure(msg->readcount, msg->bit) - startBits);
  }
  *to = result;
}
