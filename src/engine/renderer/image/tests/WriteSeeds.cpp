// Writes the fuzz seeds that ImageMagick cannot: KTX files of both byte orders and several
// formats, and DDS cube maps and volumes. Usage: image_seed_writer <directory>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "engine/renderer/image/tests/ImageFixtures.h"

namespace {

// Creates the missing directories first, because an ofstream does not make them. Binary mode keeps
// newline bytes inside the image data unchanged on Windows, and the temporary stream closes the
// file at the end of the statement.
void Write(const std::filesystem::path& path, const std::string& data) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace

// Each seed goes below the given directory, in one subdirectory per fuzz target. A wrong argument
// count writes nothing and returns 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: image_seed_writer <directory>\n";
    return 2;
  }
  using namespace ImageFixtures;
  const std::filesystem::path ktx = std::filesystem::path(argv[1]) / "fuzz_KTX_seeds";
  // The three levels are 4×2, 2×1 and 1×1 pixels of 4 bytes, hence 32, 8 and 4 bytes. The
  // key/value bytes make the decoder skip to the first image.
  Write(ktx / "rgba8_levels.ktx",
        KtxFile({.width = 4,
                 .height = 2,
                 .levels = 3,
                 .keyValue = std::string(8, 'k'),
                 .images = {{Counting(32, 0)}, {Counting(8, 1)}, {Counting(4, 2)}}}));
  Write(ktx / "rgb8_big_endian.ktx",
        KtxFile({.bigEndian = true, .glInternalFormat = GL_RGB8, .images = {{Counting(16, 3)}}}));
  // A 4×4 face is one DXT5 block of 16 bytes, repeated for six faces. KTX marks compressed data
  // with a glFormat of 0.
  Write(ktx / "dxt5_cube.ktx", KtxFile({.glFormat = 0,
                                        .glInternalFormat = GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
                                        .width = 4,
                                        .height = 4,
                                        .faces = 6,
                                        .images = {std::vector<std::string>(6, Counting(16, 4))}}));

  const std::filesystem::path dds = std::filesystem::path(argv[1]) / "fuzz_DDS_seeds";
  // Each face takes 16 bytes for 2×2 pixels and 4 for 1×1, so six faces need 6 × 20 bytes. Without
  // the mip count flag DecodeDDS would read one level.
  Write(dds / "bgra_cube.dds", DdsFile({.width = 2,
                                        .height = 2,
                                        .flags = 0x1007 | kDdsMipCountFlag,
                                        .mipCount = 2,
                                        .pixelFlags = kDdsRGB,
                                        .fourCC = "",
                                        .bitCount = 32,
                                        .caps2 = kDdsCubeMap,
                                        .data = Counting(6 * 20, 5)}));
  // Two slices of 2×2 pixels at 4 bytes make 32 bytes. DecodeDDS needs the depth flag as well as
  // the volume bit to see a volume.
  Write(dds / "bgra_volume.dds", DdsFile({.width = 2,
                                          .height = 2,
                                          .depth = 2,
                                          .flags = 0x1007 | kDdsDepthFlag,
                                          .pixelFlags = kDdsRGB,
                                          .fourCC = "",
                                          .bitCount = 32,
                                          .caps2 = kDdsVolume,
                                          .data = Counting(32, 6)}));
  // 8×4 pixels are two blocks of 16 bytes.
  Write(dds / "ati2.dds",
        DdsFile({.width = 8, .height = 4, .fourCC = "ATI2", .data = Counting(32, 7)}));
  return 0;
}
