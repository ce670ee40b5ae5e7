/*
 * Builds WAV files as byte strings in memory and reads 16-bit samples back out of them. Write
 * turns a description into the format chunk, the extra chunks and the data chunk, and adds the
 * RIFF header last, when their total size is known. The tone functions produce sample bytes for
 * that data chunk and differ only in how they convert a value. Nothing is shared between calls;
 * the helpers append to the string they are given.
 */
#include "WavWriter.h"

#include <cmath>
#include <numbers>

namespace WavWriter {
namespace {

void PutU16(std::string& out, std::uint32_t value) {
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}

void PutU32(std::string& out, std::uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

// The caller makes sure that four bytes follow offset. The cast stops bytes from 0x80 up from
// being sign-extended into the higher bits.
std::uint32_t GetU32(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// The declared length is separate from the body so that it can be false. Padding follows the real
// size: a 3-byte body takes 4 bytes, and the pad is not counted in length.
void PutChunk(std::string& out, const std::string& id, const std::string& body,
              std::uint32_t length) {
  out += id;
  PutU32(out, length);
  out += body;
  if (body.size() % 2 != 0) out += '\0';
}

std::string FormatBody(const WavFile& file) {
  std::string body;
  // Rounds up to whole bytes: 12 bits need (12 + 7) / 8 = 2, so a stereo block takes 4.
  const std::uint16_t containerBytes = std::uint16_t((file.bitsPerSample + 7) / 8);
  const std::uint16_t blockAlign =
      file.blockAlign.value_or(std::uint16_t(file.channels * containerBytes));
  PutU16(body, file.extensibleSubFormat ? kFormatExtensible : file.formatTag);
  PutU16(body, file.channels);
  PutU32(body, file.sampleRate);
  PutU32(body, file.sampleRate * blockAlign);
  PutU16(body, blockAlign);
  PutU16(body, file.bitsPerSample);
  if (file.extensibleSubFormat) {
    PutU16(body, 22);  // the size of what follows
    PutU16(body, file.bitsPerSample);
    PutU32(body, file.channels == 2 ? 0x3 : 0x4);  // front left and right, or front centre
    PutU16(body, *file.extensibleSubFormat);
    // The explicit count is needed because the literal starts with a zero byte, where a plain C
    // string would end. These 14 bytes complete the 22 announced above: 2 + 4 + 2 + 14.
    body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  return body;
}

// The phase is computed from the frame number, not summed up, so rounding errors do not grow with
// length. Sample must be unsigned for the shifts to emit its bytes low first.
template <typename Sample>
std::string Tone(double frequency, std::uint32_t sampleRate, std::uint32_t frames, int channels,
                 double amplitude, Sample (*convert)(double)) {
  std::string out;
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    double value = amplitude * std::sin(2 * std::numbers::pi * frequency * frame / sampleRate);
    for (int channel = 0; channel < channels; ++channel) {
      Sample sample = convert(value);
      for (std::size_t byte = 0; byte < sizeof(Sample); ++byte) {
        out += char((std::uint32_t(sample) >> (8 * byte)) & 0xFF);
      }
    }
  }
  return out;
}

}  // namespace

std::string Write(const WavFile& file) {
  std::string chunks;
  PutChunk(chunks, "fmt ", FormatBody(file), std::uint32_t(FormatBody(file).size()));
  for (const Chunk& chunk : file.chunksBeforeData) {
    PutChunk(chunks, chunk.id, chunk.body, std::uint32_t(chunk.body.size()));
  }
  PutChunk(chunks, "data", file.samples,
           file.dataLength.value_or(std::uint32_t(file.samples.size())));
  std::string out = "RIFF";
  // Counts "WAVE" and the chunks as they really are, without the 8 bytes before; a false
  // dataLength does not change it.
  PutU32(out, std::uint32_t(4 + chunks.size()));
  out += "WAVE";
  return out + chunks;
}

std::string Tone16(double frequency, std::uint32_t sampleRate, std::uint32_t frames, int channels,
                   double amplitude) {
  return Tone<std::uint16_t>(frequency, sampleRate, frames, channels, amplitude, [](double value) {
    return std::uint16_t(std::int16_t(std::lround(value * 32767)));
  });
}

std::string Tone8(double frequency, std::uint32_t sampleRate, std::uint32_t frames, int channels,
                  double amplitude) {
  return Tone<std::uint8_t>(frequency, sampleRate, frames, channels, amplitude, [](double value) {
    // Unsigned 8-bit silence is 128, so values from -1 to 1 map to 1 to 255.
    return std::uint8_t(128 + std::lround(value * 127));
  });
}

std::vector<std::int16_t> ReadSamples16(const std::string& bytes) {
  std::vector<std::int16_t> samples;
  std::size_t offset = 12;
  while (offset + 8 <= bytes.size()) {
    std::uint32_t length = GetU32(bytes, offset + 4);
    if (bytes.compare(offset, 4, "data") == 0) {
      // A declared length beyond the end of the bytes is cut to what is there, and an odd last
      // byte is dropped by the loop.
      std::size_t end = std::min(bytes.size(), offset + 8 + std::size_t(length));
      for (std::size_t at = offset + 8; at + 1 < end; at += 2) {
        samples.push_back(std::int16_t(static_cast<unsigned char>(bytes[at]) |
                                       static_cast<unsigned char>(bytes[at + 1]) << 8));
      }
      return samples;
    }
    // Skips the pad byte too: a length of 5 advances by 8 + 5 + 1 = 14.
    offset += 8 + std::size_t(length) + (length & 1);
  }
  return samples;
}

}  // namespace WavWriter
