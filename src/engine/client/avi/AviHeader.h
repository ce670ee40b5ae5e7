// The 224-byte header of a capture's AVI file ("RIFF" "AVI " with one video stream and an
// "idx1" index), built in memory so that the capture writes it at open and again at close.
#pragma once

#include <array>
#include <cstdint>

namespace Avi {

constexpr int kHeaderSize = 224;
// Offset of the "movi" list's "LIST" tag: the frame chunks' offsets in the index count from 8
// bytes past it.
constexpr int kMoviOffset = 212;

struct HeaderFields {
  int framePeriodMicroseconds;
  int frameRate;
  int width;
  int height;
  bool motionJpeg;
  int numVideoFrames;
  int maxFrameSize;
  // 0 until the capture closes.
  int riffSize;
  int moviSize;
};

std::array<uint8_t, kHeaderSize> BuildHeader(const HeaderFields& fields);

}  // namespace Avi
