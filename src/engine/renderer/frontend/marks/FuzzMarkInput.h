// The fuzz input of fuzz_ProjectMark, shared with its seed writer: little-endian int32 switches
// (bit 0 puts marks on triangle soups), point count, point capacity and fragment capacity, then
// the projection and the points as floats. Missing bytes read as zero.
#pragma once

#include <cstdint>

namespace MarkFuzz {

// Past these the capacities are cut, so the fuzzer's own buffers stay small.
constexpr int32_t kMaxPoints = 1024;
constexpr int32_t kMaxFragments = 256;
constexpr int32_t kMaxOutline = 300;

struct Header {
  int32_t switches;
  int32_t numPoints;
  int32_t maxPoints;
  int32_t maxFragments;
  float projection[3];
};

}  // namespace MarkFuzz
