// Helpers shared by the entity and player-state delta coders (internal to the network folder).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"

namespace DeltaCoding {

// Records are compared and copied as 32-bit words, so -0.0 and 0.0 differ and equal NaN bit
// patterns are equal.
inline uint32_t Word(const void* record, int offset) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(record) + offset, sizeof(word));
  return word;
}

inline void SetWord(void* record, int offset, uint32_t word) {
  std::memcpy(static_cast<uint8_t*>(record) + offset, &word, sizeof(word));
}

// Integral floats in -4096..4095 travel in 13 bits, everything else as the float's 32 raw bits.
void WriteFloatValue(msg_t* msg, uint32_t word);

// The debug output level ("cl_shownet"), read by every decoded entity.
extern int showNet;
inline int ShowNet() { return showNet; }
// Entity deltas are printed at levels 2 and up, and at -1.
inline bool ShowEntities() { return showNet >= 2 || showNet == -1; }
// Debug and field-info lines are formatted before logging: repeat suppression is keyed by the
// format, and these lines share a handful of formats.
template <typename... Args>
void Notice(std::string_view format, const Args&... args) {
  Log::Notice(Str::Format(format, args...));
}

// The position measure whose change over a call the debug output reports as its bit count.
int BitMeasure(int bytes, int bit);

std::vector<netField_t>& PlayerStateFields();

}  // namespace DeltaCoding
