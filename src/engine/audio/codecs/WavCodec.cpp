// RIFF WAVE reader for uncompressed PCM, following the Microsoft RIFF and WAVEFORMATEXTENSIBLE
// layouts: the "fmt " chunk first, then chunks walked by their sizes (padded to even) up to "data".
#include <cstdint>
#include <cstring>

#include "engine/audio/al/AudioLog.h"
#include "engine/audio/codecs/Codecs.h"
#include "engine/audio/codecs/SoundFile.h"

namespace Audio {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The extensible format's sub-format GUID for PCM, as stored.
constexpr unsigned char kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Offsets in the file; the "fmt " chunk's body starts at 20.
constexpr std::size_t kFmtBody = 20;
constexpr std::size_t kMinimumHeader = 36;
constexpr std::size_t kExtensibleSubFormat = kFmtBody + 24;

bool HasTag(std::string_view bytes, std::size_t offset, const char (&tag)[5]) {
  return bytes.size() >= offset + 4 && bytes.compare(offset, 4, tag, 4) == 0;
}

std::uint32_t Byte(std::string_view bytes, std::size_t offset) {
  return static_cast<unsigned char>(bytes[offset]);
}

std::uint16_t U16(std::string_view bytes, std::size_t offset) {
  return std::uint16_t(Byte(bytes, offset) | Byte(bytes, offset + 1) << 8);
}

std::uint32_t U32(std::string_view bytes, std::size_t offset) {
  return U16(bytes, offset) | std::uint32_t(U16(bytes, offset + 2)) << 16;
}

// Plain PCM, or the extensible format carrying PCM.
bool IsPcm(std::string_view bytes, std::uint32_t fmtSize) {
  std::uint16_t tag = U16(bytes, kFmtBody);
  if (tag == kFormatPcm) return true;
  if (tag != kFormatExtensible || fmtSize < kExtensibleSubFormat + 16 - kFmtBody ||
      bytes.size() < kExtensibleSubFormat + 16) {
    return false;
  }
  return std::memcmp(bytes.data() + kExtensibleSubFormat, kPcmSubFormat, 16) == 0;
}

// The bytes per sample value from the block alignment, 0 when the header is not 8- or 16-bit PCM.
int ByteDepth(std::string_view bytes, int channels) {
  int blockAlign = U16(bytes, 32);
  int bits = U16(bytes, 34);
  if (blockAlign % channels != 0) return 0;
  int depth = blockAlign / channels;
  if (depth != 1 && depth != 2) return 0;
  if (bits <= (depth - 1) * 8 || bits > depth * 8) return 0;
  return depth;
}

// The offset of the "data" chunk's header, or 0 when no chunk after "fmt " is one.
std::size_t FindDataChunk(std::string_view bytes, std::uint32_t fmtSize) {
  std::uint64_t offset = kFmtBody + std::uint64_t(fmtSize) + (fmtSize & 1);
  while (offset + 8 <= bytes.size()) {
    if (HasTag(bytes, std::size_t(offset), "data")) return std::size_t(offset);
    std::uint32_t size = U32(bytes, std::size_t(offset) + 4);
    offset += 8 + std::uint64_t(size) + (size & 1);
  }
  return 0;
}

}  // namespace

AudioData DecodeWav(std::string_view name, std::string_view bytes) {
  if (!HasTag(bytes, 8, "WAVE")) {
    audioLogger.Warn("The format label in %s is not \"WAVE\".", name);
    return {};
  }
  if (!HasTag(bytes, 12, "fmt ")) {
    audioLogger.Warn("The Chunk1ID in %s is not \"fmt\".", name);
    return {};
  }
  std::uint32_t fmtSize = bytes.size() >= 20 ? U32(bytes, 16) : 0;
  if (bytes.size() < kMinimumHeader || fmtSize < kMinimumHeader - kFmtBody) {
    audioLogger.Warn("Error in reading %s.", name);
    return {};
  }
  int channels = U16(bytes, 22);
  if (channels != 1 && channels != 2) {
    audioLogger.Warn("%s has an unsupported number of channels.", name);
    return {};
  }
  int byteDepth = IsPcm(bytes, fmtSize) ? ByteDepth(bytes, channels) : 0;
  if (byteDepth == 0) {
    audioLogger.Warn("%s has an unsupported bytedepth.", name);
    return {};
  }
  std::size_t data = FindDataChunk(bytes, fmtSize);
  if (data == 0) {
    audioLogger.Warn("Could not find the data chunk in %s", name);
    return {};
  }
  std::int32_t sampleRate = std::int32_t(U32(bytes, 24));
  std::int32_t length = std::int32_t(U32(bytes, data + 4));
  // A trailing partial frame is dropped: OpenAL refuses data that is not whole frames.
  const std::int32_t frameSize = byteDepth * channels;
  std::int32_t size = length > 0 ? length - length % frameSize : 0;
  if (sampleRate <= 0 || size <= 0 || std::size_t(length) > bytes.size() - (data + 8)) {
    audioLogger.Warn("Error in reading %s.", name);
    return {};
  }
  const char* samples = bytes.data() + data + 8;
  return MakeAudioData(sampleRate, byteDepth, channels, std::vector<char>(samples, samples + size));
}

AudioData LoadWavCodec(std::string_view filename) { return LoadWith(filename, DecodeWav); }

}  // namespace Audio
