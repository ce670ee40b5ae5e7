// Ogg Opus through opusfile, read from memory without seeking; always 48 kHz.
#include <opus/opusfile.h>

#include <memory>

#include "engine/audio/al/AudioLog.h"
#include "engine/audio/codecs/Codecs.h"
#include "engine/audio/codecs/MemoryStream.h"
#include "engine/audio/codecs/SoundFile.h"

namespace Audio {
namespace {

// 120 ms at 48 kHz, the longest Opus frame.
constexpr int kFramesPerRead = 5760;
constexpr int kOpusRate = 48000;

// Lets the unique_ptr free the decoder on every return once it is open.
struct OpusFileCloser {
  void operator()(OggOpusFile* file) const { op_free(file); }
};

}  // namespace

AudioData DecodeOpus(std::string_view name, std::string_view bytes, std::size_t maxBytes) {
  MemoryStream stream{bytes.data(), bytes.size(), 0};
  OpusFileCallbacks callbacks{OpusReadCallback, nullptr, nullptr, nullptr};
  std::unique_ptr<OggOpusFile, OpusFileCloser> opus(
      op_open_callbacks(&stream, &callbacks, nullptr, 0, nullptr));
  if (!opus) {
    audioLogger.Warn("Error while reading %s", name);
    return {};
  }
  const OpusHead* head = op_head(opus.get(), -1);
  if (head == nullptr) {
    audioLogger.Warn("Could not read OpusHead in %s", name);
    return {};
  }
  if (head->stream_count != 1) {
    audioLogger.Warn("Only one stream is supported in Opus files: %s", name);
    return {};
  }
  // Copied before decoding starts, because an unseekable stream's header is replaced when the next
  // link is reached.
  const int channels = head->channel_count;
  if (channels != 1 && channels != 2) {
    audioLogger.Warn("Only mono and stereo Opus files are supported: %s", name);
    return {};
  }

  std::vector<char> samples;
  opus_int16 buffer[kFramesPerRead * 2];
  // op_read takes its capacity in values, not frames: 5760 for mono, 11520 for stereo, so the
  // longest frame fits either way.
  const int capacity = kFramesPerRead * channels;
  const int firstLink = op_current_link(opus.get());
  int link = firstLink;
  int frames;
  // Zero is the end and a negative value an error; both end the loop, and what was decoded before
  // is kept.
  while ((frames = op_read(opus.get(), buffer, capacity, &link)) > 0) {
    // A chained stream's next link may have another channel count: the sound ends.
    if (link != firstLink) break;
    // op_read counts frames per channel: 960 stereo frames are 960 * 2 * 2 = 3840 bytes.
    std::size_t bytesRead = std::size_t(frames) * std::size_t(channels) * sizeof(opus_int16);
    if (!AppendDecoded(samples, reinterpret_cast<const char*>(buffer), bytesRead, maxBytes, name)) {
      return {};
    }
  }

  return MakeAudioData(kOpusRate, 2, channels, std::move(samples));
}

AudioData LoadOpusCodec(std::string_view filename) {
  // The lambda gives LoadWith a two-argument call; DecodeOpus passed by itself would need maxBytes
  // too, as default arguments are not part of a function's type.
  return LoadWith(filename, [](std::string_view name, std::string_view bytes) {
    return DecodeOpus(name, bytes);
  });
}

}  // namespace Audio
