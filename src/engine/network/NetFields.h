// Field tables of delta coding: which words of a record are coded, in which order and how wide.
//
// The entity table is built in; its order is wire format (it is not the record's layout order).
// The player-state table comes from the gamelogic, which alone knows playerState_t. Both tables
// and their change counters are unguarded globals: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Net {

// Special widths: a float word, and an array of 16 words (player-state tables only).
constexpr int kFloatField = 0;
constexpr int kArrayField = 99;
constexpr int kArrayWords = 16;
constexpr int kEntityFieldCount = 61;
// Integral floats in -4096..4095 travel as the value plus the bias in 13 bits.
constexpr int kFloatIntBits = 13;
constexpr int kFloatIntBias = 1 << (kFloatIntBits - 1);
// The count of coded fields travels in 8 bits.
constexpr int kMaxPlayerStateFields = 255;

}  // namespace Net

struct netField_t {
  std::string name;
  int32_t offset;  // byte offset in the record, a multiple of 4
  int32_t bits;    // negative: signed; Net::kFloatField or Net::kArrayField for the special kinds
  int32_t used;    // how often a writer found the field changed
};

extern std::array<netField_t, Net::kEntityFieldCount> entityStateFields;

// Checks and installs the gamelogic's player-state table and block size; a bad table drops the
// game with "bad playerstate netcode table" and keeps the previous one.
void MSG_SetPlayerStateNetcodeTable(std::vector<netField_t> table, int size);
// The installed table, and the block size (0 until a table is installed).
const std::vector<netField_t>& MSG_PlayerStateFields();
int MSG_PlayerStateSize();

// The "fieldinfo" command: both tables, most often changed fields first.
void MSG_FieldInfo_f();
