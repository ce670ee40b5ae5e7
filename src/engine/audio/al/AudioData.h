// Decoded PCM sound: what the file readers and the capture test produce and a buffer uploads.
#pragma once

#include <vector>

namespace Audio {

struct AudioData {
  int sampleRate = 0;        // sample frames per second
  int byteDepth = 0;         // 1: unsigned 8-bit; 2: signed 16-bit little-endian
  int numberOfChannels = 0;  // 1, or 2 interleaved
  int size = 0;              // bytes of rawSamples in use; 0 means no sound
  std::vector<char> rawSamples;

  // All zero and no samples: what every reader returns on failure.
  bool IsEmpty() const {
    return sampleRate == 0 && byteDepth == 0 && numberOfChannels == 0 && size == 0 &&
           rawSamples.empty();
  }
};

}  // namespace Audio
