#include <cstring>

#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/DeltaCoding.h"
#include "engine/network/NetFields.h"

namespace {

using DeltaCoding::Word;

constexpr int kArrayBytes = Net::kArrayWords * 4;
const playerState_t zeroPlayerState{};

bool ShowPlayerState() {
  int level = DeltaCoding::ShowNet();
  return level >= 2 || level == -2;
}

bool FieldChanged(const netField_t& field, const playerState_t* from, const playerState_t* to) {
  if (field.bits == Net::kArrayField) {
    return std::memcmp(from->bytes + field.offset, to->bytes + field.offset, kArrayBytes) != 0;
  }
  return Word(from, field.offset) != Word(to, field.offset);
}

// Player-state fields have no zero shortcut: a changed value always goes out in full.
void WritePlayerField(msg_t* msg, const netField_t& field, const playerState_t* from,
                      const playerState_t* to) {
  if (field.bits == Net::kFloatField) {
    DeltaCoding::WriteFloatValue(msg, Word(to, field.offset));
  } else if (field.bits == Net::kArrayField) {
    int mask = 0;
    for (int j = 0; j < Net::kArrayWords; ++j) {
      if (Word(from, field.offset + 4 * j) != Word(to, field.offset + 4 * j)) mask |= 1 << j;
    }
    MSG_WriteShort(msg, mask);
    for (int j = 0; j < Net::kArrayWords; ++j) {
      if (mask & (1 << j)) MSG_WriteShort(msg, int32_t(Word(to, field.offset + 4 * j)));
    }
  } else {
    MSG_WriteBits(msg, int32_t(Word(to, field.offset)), field.bits);
  }
}

// Words read past the end of the message come back as -1, and so does the mask (all words).
void ReadPlayerField(msg_t* msg, const netField_t& field, playerState_t* state, bool print) {
  if (field.bits == Net::kFloatField) {
    DeltaCoding::SetWord(state, field.offset, DeltaCoding::ReadFloatValue(msg, field, print));
  } else if (field.bits == Net::kArrayField) {
    if (DeltaCoding::ShowNet() == 4) DeltaCoding::Notice("%s ", field.name);
    int mask = MSG_ReadShort(msg);
    for (int j = 0; j < Net::kArrayWords; ++j) {
      if (mask & (1 << j)) {
        DeltaCoding::SetWord(state, field.offset + 4 * j, uint32_t(MSG_ReadShort(msg)));
      }
    }
  } else {
    int32_t value = MSG_ReadBits(msg, field.bits);
    if (print) DeltaCoding::Notice("%s:%i ", field.name, value);
    DeltaCoding::SetWord(state, field.offset, uint32_t(value));
  }
}

}  // namespace

void MSG_WriteDeltaPlayerstate(msg_t* msg, const playerState_t* from, const playerState_t* to) {
  if (MSG_PlayerStateSize() == 0) Sys::Drop("no netcode table");
  std::vector<netField_t>& fields = DeltaCoding::PlayerStateFields();
  if (from == nullptr) from = &zeroPlayerState;
  const bool print = ShowPlayerState();
  const int startBits = DeltaCoding::BitMeasure(msg->cursize, msg->bit);
  if (print) DeltaCoding::Notice("W|%3i: playerstate ", msg->cursize);

  int count = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (FieldChanged(fields[i], from, to)) {
      ++fields[i].used;
      count = int(i) + 1;
    }
  }
  MSG_WriteByte(msg, count);
  for (int i = 0; i < count; ++i) {
    const netField_t& field = fields[size_t(i)];
    if (!FieldChanged(field, from, to)) {
      MSG_WriteBits(msg, 0, 1);
      continue;
    }
    MSG_WriteBits(msg, 1, 1);
    WritePlayerField(msg, field, from, to);
  }
  if (print) {
    DeltaCoding::Notice(" (%i bits)", DeltaCoding::BitMeasure(msg->cursize, msg->bit) - startBits);
  }
}

void MSG_ReadDeltaPlayerstate(msg_t* msg, const playerState_t* from, playerState_t* to) {
  const int size = MSG_PlayerStateSize();
  if (size == 0) Sys::Drop("no netcode table");
  const std::vector<netField_t>& fields = MSG_PlayerStateFields();
  if (from == nullptr) from = &zeroPlayerState;
  const bool print = ShowPlayerState();
  const int startBits = DeltaCoding::BitMeasure(msg->readcount, msg->bit);
  if (print) DeltaCoding::Notice("%3i: playerstate ", msg->readcount);

  playerState_t result;
  std::memcpy(result.bytes, from->bytes, size_t(size));
  int count = MSG_ReadByte(msg);
  if (count == -1 || size_t(count) > fields.size()) Sys::Drop("invalid playerState field count");
  for (int i = 0; i < count; ++i) {
    if (MSG_ReadBits(msg, 1) != 0) ReadPlayerField(msg, fields[size_t(i)], &result, print);
  }
  if (print) {
    DeltaCoding::Notice(" (%i bits)",
                        DeltaCoding::BitMeasure(msg->readcount, msg->bit) - startBits);
  }
  std::memcpy(to->bytes, result.bytes, size_t(size));
}
