// Every fixture cut short at many lengths: the decoders stay inside the bytes (the sanitizer
// builds watch them) and give a consistent result or none.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/renderer/imagefiles/tests/DecodedImageChecks.h"
#include "engine/renderer/imagefiles/tests/ImageFixtures.h"
#include "engine/renderer/imagefiles/tests/ImageTestSupport.h"

namespace {

using ImageTest::Fixture;

// Every length of the first bytes, where the headers are, then a few dozen further in.
std::vector<std::size_t> CutLengths(std::size_t size) {
  // A file of 1000 bytes gives 0 to 255 one by one, then 256, 282 and so on to 984 in steps of
  // 1000 / 40 + 1 = 26. The full size is left out, as the test decodes the whole file separately,
  // and an empty file gives no lengths.
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length < size; length += length < 256 ? 1 : size / 40 + 1) {
    lengths.push_back(length);
  }
  return lengths;
}

// One decoder behind a common signature, with the files to cut for it. The lambdas in the table
// hide that some decoders also take an alpha byte.
struct Format {
  const char* name;
  std::function<DecodedImage(const std::string&)> decode;
  // Handed to ImageChecks::Problem; set for DDS and KTX, which can hold several layers or faces.
  bool layered;
  std::vector<std::string> files;
};

class Truncation : public ::testing::Test {
 protected:
  TestSupport::CaptureTarget capture_;
};

TEST_F(Truncation, EveryCutGivesAConsistentResult) {
  using namespace ImageFixtures;
  // Level 0 has 4 × 4 × 4 = 64 bytes for each of the six faces and level 1 has 2 × 2 × 4 = 16.
  const std::string ktxCube = KtxFile({.width = 4,
                                       .height = 4,
                                       .faces = 6,
                                       .levels = 2,
                                       .images = {std::vector<std::string>(6, Counting(64, 1)),
                                                  std::vector<std::string>(6, Counting(16, 2))}});
  // RGTC2 packs a 4×4 block into 16 bytes, so 8×8 texels take four blocks, 64 bytes, and the 4×4
  // level takes one. Compressed KTX data has glFormat 0, and a big-endian header needs its bytes
  // swapped on a little-endian machine.
  const std::string ktxBlocks = KtxFile({.bigEndian = true,
                                         .glFormat = 0,
                                         .glInternalFormat = GL_COMPRESSED_RG_RGTC2,
                                         .width = 8,
                                         .height = 8,
                                         .levels = 2,
                                         .images = {{Counting(64, 3)}, {Counting(16, 4)}}});
  const Format formats[] = {
      {"TGA",
       [](const std::string& data) { return DecodeTGA("cut.tga", data, 255); },
       false,
       {Fixture("type2_24.tga"), Fixture("type3_8.tga"), Fixture("type10_32.tga")}},
      {"DDS",
       [](const std::string& data) { return DecodeDDS("cut.dds", data); },
       true,
       {Fixture("dxt5_64x32.dds"), Fixture("bgra_mips.dds")}},
      {"KTX",
       [](const std::string& data) { return DecodeKTX("cut.ktx", data); },
       true,
       {ktxCube, ktxBlocks}},
      {"PNG",
       [](const std::string& data) { return DecodePNG("cut.png", data, 255); },
       false,
       {Fixture("rgba16.png"), Fixture("interlaced.png"), Fixture("palette.png")}},
      {"JPEG",
       [](const std::string& data) { return DecodeJPG("cut.jpg", data); },
       false,
       {Fixture("rgb.jpg"), Fixture("grey.jpg")}},
      {"WebP",
       [](const std::string& data) { return DecodeWebP("cut.webp", data); },
       false,
       {Fixture("lossless.webp"), Fixture("lossy.webp")}},
  };
  for (const Format& format : formats) {
    for (std::size_t file = 0; file < format.files.size(); ++file) {
      const std::string& data = format.files[file];
      // With an empty file the loop over the cuts would run zero times and prove nothing.
      ASSERT_FALSE(data.empty());
      for (std::size_t length : CutLengths(data.size())) {
        SCOPED_TRACE(std::string(format.name) + " file " + std::to_string(file) + " cut at " +
                     std::to_string(length));
        // substr copies just the kept bytes, so the rest of the file does not follow them in the
        // buffer.
        const DecodedImage image = format.decode(data.substr(0, length));
        EXPECT_EQ(ImageChecks::Problem(image, format.layered), "");
        // A TGA file has nothing after its pixels: any cut is short of them.
        if (std::string(format.name) == "TGA") {
          EXPECT_EQ(image.dropMessage, "TGA image 'cut.tga' is truncated");
        }
      }
      // Giving no picture is an acceptable answer to a cut, so a decoder that refused everything
      // could pass the loop above; the whole file must therefore decode.
      const DecodedImage whole = format.decode(data);
      EXPECT_TRUE(whole.pixels) << format.name << " file " << file;
      EXPECT_EQ(ImageChecks::Problem(whole, format.layered), "");
    }
  }
}

}  // namespace
