#include "engine/network/DeltaCoding.h"

#include <bit>
#include <cmath>

#include "engine/network/Delta.h"

namespace {

constexpr int kFloatIntBits = 13;
constexpr int kFloatIntBias = 1 << (kFloatIntBits - 1);

int showNet = 0;

}  // namespace

void MSG_SetShowNet(int level) { showNet = level; }

namespace DeltaCoding {

int ShowNet() { return showNet; }

int BitMeasure(int bytes, int bit) { return bit == 0 ? bytes * 8 : (bytes - 1) * 8 + bit; }

void WriteFloatValue(msg_t* msg, uint32_t word) {
  float value = std::bit_cast<float>(word);
  // Range first: converting an out-of-range or NaN float to an integer is undefined.
  if (value >= -float(kFloatIntBias) && value < float(kFloatIntBias) &&
      value == std::trunc(value)) {
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, int32_t(value) + kFloatIntBias, kFloatIntBits);
  } else {
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, int32_t(word), 32);
  }
}

uint32_t ReadFloatValue(msg_t* msg, const netField_t& field, bool print) {
  if (MSG_ReadBits(msg, 1) == 0) {
    int value = MSG_ReadBits(msg, kFloatIntBits) - kFloatIntBias;
    if (print) DeltaCoding::Notice("%s:%i ", field.name, value);
    return std::bit_cast<uint32_t>(float(value));
  }
  uint32_t word = uint32_t(MSG_ReadBits(msg, 32));
  if (print) DeltaCoding::Notice("%s:%f ", field.name, std::bit_cast<float>(word));
  return word;
}

}  // namespace DeltaCoding
