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

// Entity fields send a zero as a single bit; a float zero of either sign counts as zero.
void WriteEntityField(msg_t* msg, const netField_t& field, uint32_t word) {
  if (field.bits == Net::kFloatField) {
    if (std::bit_cast<float>(word) == 0.0f) {
      MSG_WriteBits(msg, 0, 1);
      return;
    }
    MSG_WriteBits(msg, 1, 1);
    DeltaCoding::WriteFloatValue(msg, word);
    return;
  }
  if (word == 0) {
    MSG_WriteBits(msg, 0, 1);
    return;
  }
  MSG_WriteBits(msg, 1, 1);
  MSG_WriteBits(msg, int32_t(word), field.bits);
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
  MSG_WriteBits(msg, 0, 1);
  MSG_WriteBits(msg, 1, 1);
  MSG_WriteByte(msg, count);
  for (int i = 0; i < count; ++i) {
    const netField_t& field = entityStateFields[size_t(i)];
    uint32_t word = Word(to, field.offset);
    if (Word(from, field.offset) == word) {
      MSG_WriteBits(msg, 0, 1);
      continue;
    }
    MSG_WriteBits(msg, 1, 1);
    WriteEntityField(msg, field, word);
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
  for (int i = 0; i < count; ++i) {
    if (MSG_ReadBits(msg, 1) == 0) continue;
    const netField_t& field = entityStateFields[size_t(i)];
    DeltaCoding::SetWord(&result, field.offset, ReadEntityField(msg, field, print));
  }
  if (print) {
    DeltaCoding::Notice(" (%i bits)",
                        DeltaCoding::BitMeasure(msg->readcount, msg->bit) - startBits);
  }
  *to = result;
}
