// Seeds of fuzz_DDS beside ImageMagick's files: an uncompressed cube map with levels, a volume and
// ATI2 blocks, from the tests' DDS writer.
#include <string>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/imagefiles/tests/ImageFixtures.h"

int main(int argc, char** argv) {
  using namespace ImageFixtures;
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  // Each face holds a 2×2 level of 16 bytes and a 1×1 level of 4, hence 20 bytes for each of the
  // six faces.
  FuzzSupport::WriteSeed(directory, "bgra_cube.dds",
                         DdsFile({.width = 2,
                                  .height = 2,
                                  .flags = 0x1007 | kDdsMipCountFlag,
                                  .mipCount = 2,
                                  .pixelFlags = kDdsRGB,
                                  .fourCC = "",
                                  .bitCount = 32,
                                  .caps2 = kDdsCubeMap,
                                  .data = Counting(6 * 20, 5)}));
  // Two slices of 2×2 pixels at 4 bytes each make the 32 bytes of data.
  FuzzSupport::WriteSeed(directory, "bgra_volume.dds",
                         DdsFile({.width = 2,
                                  .height = 2,
                                  .depth = 2,
                                  .flags = 0x1007 | kDdsDepthFlag,
                                  .pixelFlags = kDdsRGB,
                                  .fourCC = "",
                                  .bitCount = 32,
                                  .caps2 = kDdsVolume,
                                  .data = Counting(32, 6)}));
  // An 8×4 picture is two 4×4 blocks of 16 bytes, so 32 bytes fill it exactly. The pixel flags are
  // left at the default of Dds, kDdsFourCC, which is what makes the four-character code count.
  FuzzSupport::WriteSeed(
      directory, "ati2.dds",
      DdsFile({.width = 8, .height = 4, .fourCC = "ATI2", .data = Counting(32, 7)}));
  return 0;
}
