/*
 * These tests build HDR lightmap files in memory, a text header followed by raw floats, and pass
 * them to R_ParseRgbeLightmap. Good files are checked by their pixels, broken ones by the text of
 * the MapError they raise, which Refusal turns into a string.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/bsp/MapError.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/world/RgbeLightmap.h"

namespace {

std::string Texels(const std::vector<float>& values) {
  std::string bytes;
  for (float value : values) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // Shifting writes the low byte first whatever the host's byte order.
    for (int i = 0; i < 4; ++i) bytes += char(bits >> (8 * i));
  }
  return bytes;
}

std::string Refusal(const std::string& bytes) {
  try {
    R_ParseRgbeLightmap("maps/x/lm_0000.hdr", bytes);
  } catch (const Bsp::MapError& error) {
    return error.what();
  }
  // An empty string means the file was accepted; exceptions other than MapError pass through and
  // fail the test.
  return "";
}

TEST(RgbeLightmap, ReadsTheRadianceStyleHeaderAndScalesBrightTexels) {
  const std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 1\n" +
                           Texels({510, 255, 0, 100.9f, 20, 254.5f});
  // The first texel peaks at 510 and is halved, so 255 becomes 127.5 and truncates to 127. The
  // second peaks at 254.5 and is not scaled. Alpha is filled in as 255.
  const RgbeLightmap image = R_ParseRgbeLightmap("lm.hdr", file);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 1);
  // The brightest component becomes 255, the others keep their ratio; dimmer texels truncate.
  EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{255, 127, 0, 255, 100, 20, 254, 255}));
}

TEST(RgbeLightmap, BrokenFilesAreRefused) {
  const std::string header = "FORMAT=32-bit_rle_rgbe\n";
  const std::string texel = Texels({1, 2, 3});
  struct Case {
    std::string file, refusal;
  };
  // One texel is 12 bytes. The largest size, multiplied out in bytes, exceeds even 64 bits, so it
  // must be refused without a wrapped product passing the length check.
  const std::vector<Case> cases = {
      {"-Y 1 +X 1\n" + texel, "RGBE image 'maps/x/lm_0000.hdr' has no format"},
      {"FORMAT=32-bit_rle_rgb\n-Y 1 +X 1\n" + texel, "has no format"},
      {header + "-Y 0 +X 1\n", "RGBE image 'maps/x/lm_0000.hdr' has an invalid image size"},
      {header + "-Y -4 +X 1\n" + texel, "has an invalid image size"},
      {header + "-Y 1 +X 2\n" + texel, "has an invalid image size"},  // one texel short
      {header + "-Y 100000 +X 100000\n" + texel, "has an invalid image size"},
      {header + "-Y 2147483647 +X 2147483647\n", "has an invalid image size"},
      {header, "has an invalid image size"},
      {header + "-Y 1 +X 1\n" + texel, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.substr(0, 40));
    const std::string refusal = Refusal(c.file);
    // The expected text must run to the end of the message; only what precedes it is ignored.
    EXPECT_EQ(c.refusal.empty() ? refusal : refusal.substr(refusal.find(c.refusal)), c.refusal)
        << refusal;
  }
}

TEST(RgbeLightmap, HeaderTokensOutOfPlaceWarn) {
  TestSupport::CaptureTarget log;
  // The stray -Q costs only a warning, and parsing goes on to the size after it.
  const std::string file = "FORMAT=32-bit_rle_rgbe\n-Q\n-Y 1 +X 1\n" + Texels({1, 2, 3});
  EXPECT_EQ(Refusal(file), "");
  EXPECT_TRUE(
      log.Contains("RGBE image 'maps/x/lm_0000.hdr' has expected 'Y' but found 'Q' instead"));
}

}  // namespace
