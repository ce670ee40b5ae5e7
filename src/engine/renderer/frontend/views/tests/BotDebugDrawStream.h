// The bot debug draw's byte stream, little-endian as the game's server side writes it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace TestSupport {

// Each writer appends to bytes and returns the stream, so a batch reads as one chain of Begin,
// vertices and End. The order and the values are not checked, so a test can also build malformed
// streams.
class BotDebugDrawStream {
 public:
  BotDebugDrawStream& U8(uint8_t value) {
    bytes.push_back(value);
    return *this;
  }
  BotDebugDrawStream& U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    return *this;
  }
  // Keeps the bit pattern of the float: 1.0f is 0x3f800000 and goes out as 00 00 80 3f.
  BotDebugDrawStream& F(float value) { return U32(std::bit_cast<uint32_t>(value)); }
  BotDebugDrawStream& Begin(uint8_t kind, float size) { return U8(0).U8(kind).F(size); }
  BotDebugDrawStream& End() { return U8(1); }
  BotDebugDrawStream& Vertex(const std::array<float, 3>& at, uint32_t color) {
    return U8(3).F(at[0]).F(at[1]).F(at[2]).U32(color);
  }
  BotDebugDrawStream& TexturedVertex(const std::array<float, 3>& at, uint32_t color, float s,
                                     float t) {
    return U8(4).F(at[0]).F(at[1]).F(at[2]).U32(color).F(s).F(t);
  }
  std::vector<uint8_t> bytes;
};

}  // namespace TestSupport
