// The fixed-point YUV to RGB conversion of ROQ codebooks.
#include <algorithm>
#include <array>

#include "engine/renderer/cinematics/RoqVideo.h"

namespace {

struct YuvTables {
  std::array<int32_t, 256> y, uToBlue, vToRed, uToGreen, vToGreen;
};

// Luma carries 6 fractional bits; the chroma terms are scaled to match, with the rounding offset
// of 32 folded into three of them.
constexpr YuvTables MakeYuvTables() {
  YuvTables tables{};
  for (int i = 0; i < 256; ++i) {
    float x = float(2 * i - 255);
    tables.y[i] = (i << 6) | (i >> 2);
    tables.uToBlue[i] = int32_t(32 + x * 57.204f);
    tables.vToRed[i] = int32_t(32 + x * 45.364f);
    tables.uToGreen[i] = int32_t(x * -11.51248f);
    tables.vToGreen[i] = int32_t(32 + x * -23.35248f);
  }
  return tables;
}

constexpr YuvTables kYuvTables = MakeYuvTables();

constexpr uint32_t Channel(int32_t scaled) { return uint32_t(std::clamp(scaled >> 6, 0, 255)); }

}  // namespace

uint32_t R_YUVToRGBA(int y, int u, int v) {
  int32_t luma = kYuvTables.y[y & 0xFF];
  uint32_t blue = Channel(luma + kYuvTables.uToBlue[u & 0xFF]);
  uint32_t green = Channel(luma + kYuvTables.uToGreen[u & 0xFF] + kYuvTables.vToGreen[v & 0xFF]);
  uint32_t red = Channel(luma + kYuvTables.vToRed[v & 0xFF]);
  return red | green << 8 | blue << 16 | 0xFFu << 24;
}
