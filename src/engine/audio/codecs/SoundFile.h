// Reading a sound file whole from the loaded packages, for the readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/al/AudioData.h"

namespace Audio {

// The file's bytes; nothing, with the warning "Failed to open %s: %s", when it cannot be read.
std::optional<std::string> ReadSoundFile(std::string_view filename);

// Reads the file and decodes its bytes; the empty result when it cannot be read.
template <typename Decode>
AudioData LoadWith(std::string_view filename, Decode decode) {
  std::optional<std::string> bytes = ReadSoundFile(filename);
  if (!bytes) return {};
  return decode(filename, std::string_view(*bytes));
}

// A reader's result; no samples at all is no sound, the empty result.
AudioData MakeAudioData(int sampleRate, int byteDepth, int numberOfChannels,
                        std::vector<char> samples);

// Appends decoded bytes unless the output would pass maxBytes; false (with a warning naming the
// file) when it would, or when memory runs out.
bool AppendDecoded(std::vector<char>& output, const char* data, std::size_t size,
                   std::size_t maxBytes, std::string_view name);

}  // namespace Audio
