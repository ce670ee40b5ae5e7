// Writes a silent 16-bit mono WAV file of a tenth of a second: the default sound of the base
// packages. Usage: wavwriter <output>
#include <cstdio>
#include <fstream>

#include "WavWriter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
    return 2;
  }
  WavWriter::WavFile silence;
  silence.samples = std::string(2 * silence.sampleRate / 10, '\0');
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << WavWriter::Write(silence);
  out.close();
  if (!out) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
