// Ogg Vorbis through vorbisfile, read from memory without seeking.
#include <vorbis/vorbisfile.h>

#include "engine/audio/al/AudioLog.h"
#include "engine/audio/codecs/Codecs.h"
#include "engine/audio/codecs/MemoryStream.h"
#include "engine/audio/codecs/SoundFile.h"

namespace Audio {
namespace {

constexpr int kReadBufferSize = 4096;

// Closes the decoder on every path once it is open.
struct VorbisFile {
  OggVorbis_File file{};
  ~VorbisFile() { ov_clear(&file); }
};

}  // namespace

AudioData DecodeOgg(std::string_view name, std::string_view bytes, std::size_t maxBytes) {
  MemoryStream stream{bytes.data(), bytes.size(), 0};
  ov_callbacks callbacks{OggReadCallback, nullptr, nullptr, nullptr};
  VorbisFile vorbis;
  if (ov_open_callbacks(&stream, &vorbis.file, nullptr, 0, callbacks) != 0) {
    audioLogger.Warn("Error while reading %s", name);
    return {};
  }
  if (ov_streams(&vorbis.file) != 1) {
    audioLogger.Warn("Unsupported number of streams in %s.", name);
    return {};
  }
  const vorbis_info* info = ov_info(&vorbis.file, 0);
  if (info == nullptr) {
    audioLogger.Warn("Could not read vorbis_info in %s.", name);
    return {};
  }
  // Read now: an unseekable stream's info changes to the next link's as decoding reaches it.
  const int sampleRate = int(info->rate);
  const int channels = info->channels;
  // OpenAL has formats for one and two channels only.
  if (channels != 1 && channels != 2) {
    audioLogger.Warn("Only mono and stereo Ogg Vorbis files are supported: %s", name);
    return {};
  }

  std::vector<char> samples;
  char buffer[kReadBufferSize];
  int link = 0;
  long got;
  while ((got = ov_read(&vorbis.file, buffer, kReadBufferSize, 0, 2, 1, &link)) > 0) {
    // A chained stream's next link may have another rate and channel count: the sound ends.
    if (link != 0) break;
    if (!AppendDecoded(samples, buffer, std::size_t(got), maxBytes, name)) return {};
  }

  return MakeAudioData(sampleRate, 2, channels, std::move(samples));
}

AudioData LoadOggCodec(std::string_view filename) {
  return LoadWith(filename, [](std::string_view name, std::string_view bytes) {
    return DecodeOgg(name, bytes);
  });
}

}  // namespace Audio
