#include <bit>
#include <cstring>

#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/DeltaCoding.h"
#include "engine/network/FieldReader.h"
#include "engine/network/NetFields.h"

namespace {

using DeltaCoding::Word;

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

}  // namespace

void MSG_WriteDeltaEntity(msg_t* msg, const entityState_t* from, const entityState_t* to,
                          bool force) {
  if (to == nullptr) {
    if (from == nullptr) return;
    if (DeltaCoding::ShowEntities()) {
      DeltaCoding::Notice("W|%3i: #%-3i remove", msg->cursize, from->number);
    }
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

FieldReader::Cursor FieldReader::ReadEntityPrinting(Cursor cursor, const entityState_t* from,
                                                    entityState_t* to, int number) {
  cursor.ReadEntity<true>(from, to, number);
  return cursor;
}

void MSG_ReadDeltaEntity(msg_t* msg, const entityState_t* from, entityState_t* to, int number) {
  FieldReader(msg).ReadDeltaEntity(from, to, number);
}
