/*
 * Turns the bytes of an RGBE lightmap into 8-bit RGBA texels. A tokenizer walks the text header
 * for the format and the size, and the cursor it leaves behind marks where the binary texels
 * begin; those are read from the original bytes, not from the text copy. Format and size are both
 * checked before the pixel array is sized, so a bad header throws before that allocation.
 */
#include "engine/renderer/world/RgbeLightmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/bsp/BspFile.h"
#include "engine/bsp/MapError.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Tokenizer.h"

namespace {

Log::Logger rgbeLog("renderer.world");

constexpr int kTexelBytes = 12;

struct HeaderReader {
  const std::string& name;
  const char* cursor;

  std::string Next() { return COM_ParseExt(&cursor, true); }

  // The next token is expected; a different one warns and is skipped.
  bool Expect(const char* expected) {
    const std::string token = Next();
    if (!T_stricmp(token.c_str(), expected)) return true;
    rgbeLog.Warn("RGBE image '%s' has expected '%s' but found '%s' instead", name, expected, token);
    return false;
  }
};

}  // namespace

RgbeLightmap R_ParseRgbeLightmap(const std::string& name, std::string_view bytes) {
  // The tokenizer reads up to the first NUL; the header never holds one.
  const std::string text(bytes);
  HeaderReader header{name, text.c_str()};
  bool format = false;
  bool sized = false;
  long width = 0, height = 0;
  while (!sized && header.cursor != nullptr) {
    const std::string token = header.Next();
    if (token.empty()) break;
    if (!T_stricmp(token.c_str(), "FORMAT")) {
      // The format value arrives as several tokens. Consuming its "-" here keeps the main loop
      // from taking it for the start of the size line.
      format = header.Expect("=") && header.Expect("32") && header.Expect("-") &&
               header.Expect("bit_rle_rgbe");
    } else if (token == "-") {
      if (!header.Expect("Y")) continue;
      width = std::strtol(header.Next().c_str(), nullptr, 10);
      if (!header.Expect("+") || !header.Expect("X")) continue;
      height = std::strtol(header.Next().c_str(), nullptr, 10);
      sized = true;
    }
  }
  if (!format) Bsp::Fail("RGBE image '%s' has no format", name);
  // Texels start on the line after the size, and the cursor's distance from the start of the text
  // is their byte offset.
  if (header.cursor != nullptr) COM_SkipToNextLine(&header.cursor);
  const std::size_t body =
      header.cursor != nullptr ? std::size_t(header.cursor - text.c_str()) : bytes.size();
  // A number strtol cannot read is 0 and fails here too. 128 x 128 needs 196608 bytes; a longer
  // body passes.
  if (!sized || width < 1 || height < 1 ||
      std::uint64_t(width) * std::uint64_t(height) * kTexelBytes > bytes.size() - body) {
    Bsp::Fail("RGBE image '%s' has an invalid image size", name);
  }

  RgbeLightmap image{int(width), int(height), {}};
  const std::size_t texels = std::size_t(width) * std::size_t(height);
  image.rgba.resize(texels * 4);
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data()) + body;
  for (std::size_t i = 0; i < texels; ++i) {
    float c[3];
    for (int k = 0; k < 3; ++k) c[k] = Bsp::ReadFloat(in + i * kTexelBytes + 4 * k);
    const float largest = std::max({c[0], c[1], c[2]});
    // One factor for all three components keeps the hue: 510, 255, 0 is halved and stored as 255,
    // 127, 0.
    const float scale = largest > 255 ? 255 / largest : 1;
    for (int k = 0; k < 3; ++k) {
      // NaN and negative components give black rather than an undefined conversion.
      const float v = c[k] * scale;
      image.rgba[4 * i + k] = v > 0 ? std::uint8_t(std::min(v, 255.0f)) : 0;
    }
    image.rgba[4 * i + 3] = 255;
  }
  return image;
}
