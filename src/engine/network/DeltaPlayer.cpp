/*
 * Codes a player state as a field count in one byte, then a bit for each field up to that count,
 * with the value after each set bit. Both directions walk the installed field table by index, so
 * writer and reader need the same table in the same order. The writer scans the whole table for
 * the last change before it sends anything. The reader starts from a copy of the base and
 * overwrites just the fields whose bit is set.
 */
#include <cstring>

#include "engine/core/System.h"
#include "engine/network/Delta.h"
#include "engine/network/DeltaCoding.h"
#include "engine/network/FieldReader.h"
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
    // Bit j of the mask stands for word j: if words 0 and 3 changed, the mask is 9 and two shorts
    // follow. The reader sign-extends each short, so an element keeps its value only within
    // -32768..32767.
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

}  // namespace

void MSG_WriteDeltaPlayerstate(msg_t* msg, const playerState_t* from, const playerState_t* to) {
  if (MSG_PlayerStateSize() == 0) Sys::Drop("no netcode table");
  std::vector<netField_t>& fields = DeltaCoding::PlayerStateFields();
  if (from == nullptr) from = &zeroPlayerState;
  const bool print = ShowPlayerState();
  const int startBits = DeltaCoding::BitMeasure(msg->cursize, msg->bit);
  if (print) DeltaCoding::Notice("W|%3i: playerstate ", msg->cursize);

  // The count is the index of the last changed field plus one, not the number of changes: changes
  // at 2 and 5 give 6. Fields beyond it cost no bits, and two equal states cost just the zero
  // count.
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

// Words read past the end of the message come back as -1, and so does the mask (all words).
FieldReader::Cursor FieldReader::ReadPlayerStateAt(Cursor reader, const playerState_t* from,
                                                   playerState_t* to) {
  const int size = MSG_PlayerStateSize();
  if (size == 0) Sys::Drop("no netcode table");
  const std::vector<netField_t>& fields = MSG_PlayerStateFields();
  if (from == nullptr) from = &zeroPlayerState;
  const bool print = ShowPlayerState();
  const int startBits = print ? DeltaCoding::BitMeasure(reader.ReadCount(), reader.Position()) : 0;
  if (print) DeltaCoding::Notice("%3i: playerstate ", reader.ReadCount());

  int count = reader.ReadByte();
  if (count == -1 || size_t(count) > fields.size()) Sys::Drop("invalid playerState field count");
  // Fields that were not sent keep the base's value. The copy is skipped when decoding in place,
  // where source and target are the same memory.
  if (to != from) std::memcpy(to->bytes, from->bytes, size_t(size));
  // Each call skips the zero bits and consumes the set bit after them, so i lands on a changed
  // field. With count 6 and changes at 2 and 5, the first call returns 2, the next (limit 3)
  // returns 2, giving i = 5, and the last (limit 0) ends the loop at 6.
  for (int i = reader.ReadToSetBit(count); i < count; i += 1 + reader.ReadToSetBit(count - i - 1)) {
    const netField_t& field = fields[size_t(i)];
    if (field.bits == Net::kFloatField) {
      DeltaCoding::SetWord(to, field.offset, reader.ReadFloatValue(field, print));
    } else if (field.bits == Net::kArrayField) {
      if (DeltaCoding::ShowNet() == 4) DeltaCoding::Notice("%s ", field.name);
      int mask = reader.ReadShort();
      for (int j = 0; j < Net::kArrayWords; ++j) {
        if (mask & (1 << j)) {
          DeltaCoding::SetWord(to, field.offset + 4 * j, uint32_t(reader.ReadShort()));
        }
      }
    } else {
      int32_t value = reader.ReadBits(field.bits);
      if (print) PrintInteger(field, value);
      DeltaCoding::SetWord(to, field.offset, uint32_t(value));
    }
  }
  if (print) {
    DeltaCoding::Notice(" (%i bits)",
                        DeltaCoding::BitMeasure(reader.ReadCount(), reader.Position()) - startBits);
  }
  return reader;
}

void MSG_ReadDeltaPlayerstate(msg_t* msg, const playerState_t* from, playerState_t* to) {
  FieldReader(msg).ReadDeltaPlayerstate(from, to);
}
