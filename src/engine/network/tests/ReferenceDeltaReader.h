// The delta decoders as the protocol describes them, one MSG_ReadBits call per value and nothing
// else: the reference that the fast field reader is checked against, in the tests and the fuzz
// target. Drops as the engine's decoders do.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/core/System.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"

namespace NetTest {

// Writes four bytes whatever the field's coded width, so offset + 4 must stay within the record.
inline void SetReferenceWord(void* record, int offset, uint32_t word) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &word, sizeof(word));
}

inline uint32_t ReferenceFloatValue(msg_t* msg) {
  // A 0 bit announces a biased whole number: kFloatIntBias + 5 becomes 5.0, stored as 0x40A00000.
  // A 1 bit announces the raw 32-bit pattern.
  if (MSG_ReadBits(msg, 1) == 0) {
    return std::bit_cast<uint32_t>(
        float(MSG_ReadBits(msg, Net::kFloatIntBits) - Net::kFloatIntBias));
  }
  return uint32_t(MSG_ReadBits(msg, 32));
}

inline void ReferenceReadDeltaEntity(msg_t* msg, const entityState_t* from, entityState_t* to,
                                     int number) {
  // The unsigned comparison rejects negative numbers too, since -1 becomes 4294967295.
  if (uint32_t(number) >= uint32_t(Net::kMaxEntities)) {
    Sys::Drop("Bad delta entity number: %i", number);
  }
  if (MSG_ReadBits(msg, 1) == 1) {
    *to = entityState_t{};
    to->number = Net::kRemovedEntityNumber;
    return;
  }
  if (MSG_ReadBits(msg, 1) == 0) {
    *to = *from;
    to->number = number;
    return;
  }
  int count = MSG_ReadByte(msg);
  // count covers the leading table entries; fields beyond it keep the value from the baseline.
  if (count == -1 || count > Net::kEntityFieldCount) Sys::Drop("invalid entityState field count");
  entityState_t result = *from;
  result.number = number;
  for (int i = 0; i < count; ++i) {
    if (MSG_ReadBits(msg, 1) == 0) continue;
    const netField_t& field = entityStateFields[std::size_t(i)];
    uint32_t value = 0;
    // A changed field has a second bit, where 0 means the new value is zero. It must still be
    // stored, because the baseline may hold something else.
    if (MSG_ReadBits(msg, 1) != 0) {
      value = field.bits == Net::kFloatField ? ReferenceFloatValue(msg)
                                             : uint32_t(MSG_ReadBits(msg, field.bits));
    }
    SetReferenceWord(&result, field.offset, value);
  }
  *to = result;
}

inline void ReferenceReadDeltaPlayerstate(msg_t* msg, const playerState_t* from,
                                          playerState_t* to) {
  const int size = MSG_PlayerStateSize();
  if (size == 0) Sys::Drop("no netcode table");
  const std::vector<netField_t>& fields = MSG_PlayerStateFields();
  const playerState_t zero{};
  if (from == nullptr) from = &zero;
  // Built apart from the output because callers may pass one state as both from and to, as
  // fuzz_MsgDelta does. Only the first size bytes are filled and copied back; the rest of to is
  // untouched.
  playerState_t result;
  std::memcpy(result.bytes, from->bytes, std::size_t(size));
  int count = MSG_ReadByte(msg);
  if (count == -1 || std::size_t(count) > fields.size()) {
    Sys::Drop("invalid playerState field count");
  }
  for (int i = 0; i < count; ++i) {
    // Unlike entity fields, no zero bit follows this one.
    if (MSG_ReadBits(msg, 1) == 0) continue;
    const netField_t& field = fields[std::size_t(i)];
    if (field.bits == Net::kFloatField) {
      SetReferenceWord(&result, field.offset, ReferenceFloatValue(msg));
    } else if (field.bits == Net::kArrayField) {
      int mask = MSG_ReadShort(msg);
      for (int j = 0; j < Net::kArrayWords; ++j) {
        // Words come in ascending order, for set bits only: mask 5 at offset 16 reads two shorts,
        // into bytes 16 and 24. Other words keep their baseline value.
        if (mask & (1 << j)) {
          SetReferenceWord(&result, field.offset + 4 * j, uint32_t(MSG_ReadShort(msg)));
        }
      }
    } else {
      // A signed field's -3 is stored as the full word 0xFFFFFFFD.
      SetReferenceWord(&result, field.offset, uint32_t(MSG_ReadBits(msg, field.bits)));
    }
  }
  std::memcpy(to->bytes, result.bytes, std::size_t(size));
}

}  // namespace NetTest
