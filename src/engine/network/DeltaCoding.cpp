#include "engine/network/DeltaCoding.h"

#include <bit>
#include <cmath>

#include "engine/network/Delta.h"

void MSG_SetShowNet(int level) { DeltaCoding::showNet = level; }

namespace DeltaCoding {

int showNet = 0;

int BitMeasure(int bytes, int bit) { return bit == 0 ? bytes * 8 : (bytes - 1) * 8 + bit; }

void WriteFloatValue(msg_t* msg, uint32_t word) {
  float value = std::bit_cast<float>(word);
  // Range first: converting an out-of-range or NaN float to an integer is undefined.
  if (value >= -float(Net::kFloatIntBias) && value < float(Net::kFloatIntBias) &&
      value == std::trunc(value)) {
    MSG_WriteBits(msg, 0, 1);
    MSG_WriteBits(msg, int32_t(value) + Net::kFloatIntBias, Net::kFloatIntBits);
  } else {
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, int32_t(word), 32);
  }
}

}  // namespace DeltaCoding
