/*
 * Holds the steps the readers share: fetching the file's bytes, growing the decoded output under a
 * cap, and packing the samples with their format. Failures become a warning plus an empty or false
 * result, which the reader passes on.
 */
#include "engine/audio/codecs/SoundFile.h"

#include <new>
#include <system_error>

#include "engine/audio/al/AudioLog.h"
#include "engine/filesystem/PakPath.h"

namespace Audio {

std::optional<std::string> ReadSoundFile(std::string_view filename) {
  try {
    return FS::PakPath::ReadFile(filename, FS::kThrowOnError);
  } catch (const std::system_error& error) {
    // Zip reader errors arrive as plain system errors, the filesystem's own as its exception.
    audioLogger.Warn("Failed to open %s: %s", filename, error.what());
    return std::nullopt;
  }
}

AudioData MakeAudioData(int sampleRate, int byteDepth, int numberOfChannels,
                        std::vector<char> samples) {
  if (samples.empty()) return {};
  AudioData result;
  result.sampleRate = sampleRate;
  result.byteDepth = byteDepth;
  result.numberOfChannels = numberOfChannels;
  // The readers keep the samples within INT32_MAX bytes, so the cast loses nothing.
  result.size = int(samples.size());
  result.rawSamples = std::move(samples);
  return result;
}

bool AppendDecoded(std::vector<char>& output, const char* data, std::size_t size,
                   std::size_t maxBytes, std::string_view name) {
  // Subtracting avoids an overflowing sum, and needs output.size() <= maxBytes. With a cap of 100
  // and 96 held, 4 more bytes pass and 5 are refused.
  if (size > maxBytes - output.size()) {
    audioLogger.Warn("%s decodes to more than %i bytes.", name, maxBytes);
    return false;
  }
  try {
    output.insert(output.end(), data, data + size);
  } catch (const std::bad_alloc&) {
    audioLogger.Warn("Not enough memory to decode %s.", name);
    return false;
  }
  return true;
}

}  // namespace Audio
