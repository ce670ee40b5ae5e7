// Seeds of fuzz_Skeletons: frames inside and outside the example animation, each animation kind,
// and fractions at and between the keys, with zeroed skeletons.
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/core/tests/FuzzSupport.h"

namespace {

std::string Seed(int32_t start, int32_t end, float fraction, uint8_t flags) {
  std::string bytes(13 + 64, '\0');
  std::memcpy(bytes.data(), &start, 4);
  std::memcpy(bytes.data() + 4, &end, 4);
  std::memcpy(bytes.data() + 8, &fraction, 4);
  bytes[12] = static_cast<char>(flags);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  FuzzSupport::WriteSeed(directory, "md5.bin", Seed(0, 1, 0.25f, 0));
  FuzzSupport::WriteSeed(directory, "md5_clear.bin", Seed(1000, -5, 1.0f, 8 | 4));
  FuzzSupport::WriteSeed(directory, "iqm_loop.bin", Seed(-4, 7, 0.5f, 1));
  FuzzSupport::WriteSeed(directory, "iqm_still.bin", Seed(2, 9, 0.75f, 2 | 4));
  return 0;
}
