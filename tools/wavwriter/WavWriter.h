// RIFF WAVE files from a description whose every header field can be chosen, broken ones
// included: for the build's silent default sound, the tests' fixtures and the fuzz seeds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace WavWriter {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

struct Chunk {
  std::string id;  // four characters
  std::string body;
};

struct WavFile {
  std::uint16_t formatTag = kFormatPcm;
  std::uint16_t channels = 1;
  std::uint32_t sampleRate = 22050;
  std::uint16_t bitsPerSample = 16;
  // Default: channels times the bytes that hold bitsPerSample.
  std::optional<std::uint16_t> blockAlign = std::nullopt;
  // The 40-byte "fmt " of the extensible format with this sub-format tag (1 is PCM).
  std::optional<std::uint16_t> extensibleSubFormat = std::nullopt;
  // Chunks between "fmt " and "data", such as "LIST".
  std::vector<Chunk> chunksBeforeData = {};
  std::string samples;
  // Declared length of "data" instead of the true one.
  std::optional<std::uint32_t> dataLength = std::nullopt;
};

std::string Write(const WavFile& file);

// Interleaved signed 16-bit little-endian samples of a sine tone, the same in every channel.
std::string Tone16(double frequency, std::uint32_t sampleRate, std::uint32_t frames, int channels,
                   double amplitude);
// Unsigned 8-bit samples of the same.
std::string Tone8(double frequency, std::uint32_t sampleRate, std::uint32_t frames, int channels,
                  double amplitude);

// Reads the interleaved 16-bit samples of a file this writer makes (or any plain PCM file with
// "data" after "fmt "); empty when there is no "data" chunk.
std::vector<std::int16_t> ReadSamples16(const std::string& bytes);

}  // namespace WavWriter
