// Writes a tenth of a second of PCM as a WAV file at 22050 Hz: silence, the default sound of the
// base packages, or a tone (for the fuzz seeds).
// Usage: wavwriter <output.wav> [<frequency> <channels> <bits 8 or 16>]
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "WavWriter.h"

int main(int argc, char** argv) {
  if (argc != 2 && argc != 5) {
    std::fprintf(stderr, "usage: %s <output.wav> [<frequency> <channels> <bits 8 or 16>]\n",
                 argv[0]);
    return 2;
  }
  WavWriter::WavFile file;
  const std::uint32_t frames = file.sampleRate / 10;
  if (argc == 2) {
    file.samples = std::string(2 * frames, '\0');
  } else {
    const double frequency = std::atof(argv[2]);
    file.channels = std::uint16_t(std::atoi(argv[3]));
    file.bitsPerSample = std::uint16_t(std::atoi(argv[4]));
    file.samples = file.bitsPerSample == 8
                       ? WavWriter::Tone8(frequency, file.sampleRate, frames, file.channels, 0.5)
                       : WavWriter::Tone16(frequency, file.sampleRate, frames, file.channels, 0.5);
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << WavWriter::Write(file);
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
