// The seed corpus of fuzz_KTX: files of the tests' KTX writer with several levels, the exported
// RGB8 form in the other byte order, and a compressed cube map.
#include <string>
#include <vector>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/imagefiles/tests/ImageFixtures.h"

int main(int argc, char** argv) {
  using namespace ImageFixtures;
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  FuzzSupport::WriteSeed(
      directory, "rgba8_levels.ktx",
      KtxFile({.width = 4,
               .height = 2,
               .levels = 3,
               .keyValue = std::string(8, 'k'),
               .images = {{Counting(32, 0)}, {Counting(8, 1)}, {Counting(4, 2)}}}));
  FuzzSupport::WriteSeed(
      directory, "rgb8_big_endian.ktx",
      KtxFile({.bigEndian = true, .glInternalFormat = GL_RGB8, .images = {{Counting(16, 3)}}}));
  FuzzSupport::WriteSeed(directory, "dxt5_cube.ktx",
                         KtxFile({.glFormat = 0,
                                  .glInternalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                                  .width = 4,
                                  .height = 4,
                                  .faces = 6,
                                  .images = {std::vector<std::string>(6, Counting(16, 4))}}));
  return 0;
}
