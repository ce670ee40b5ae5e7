// Writes pre-rendered font files as the tests and the fuzz target's seeds need them: 256 glyph
// records, the glyph scale and a name, little-endian, cut to the length asked for.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/renderer/fonts/PrerenderedFont.h"

namespace FontTest {

inline void PutInt(std::string& out, std::int32_t value) {
  for (int i = 0; i < 4; ++i) out += char(std::uint32_t(value) >> (8 * i) & 0xff);
}

inline void PutFloat(std::string& out, float value) {
  PutInt(out, std::bit_cast<std::int32_t>(value));
}

// The glyphs' shader names are written as their 32 bytes, terminated or not.
inline std::string PrerenderedFontFile(const glyph_t (&glyphs)[256], float glyphScale,
                                       std::size_t length = kPrerenderedFontBytes) {
  std::string out;
  for (const glyph_t& glyph : glyphs) {
    for (std::int32_t value : {glyph.height, glyph.top, glyph.bottom, glyph.pitch, glyph.advance,
                               glyph.imageWidth, glyph.imageHeight}) {
      PutInt(out, value);
    }
    for (float value : {glyph.s0, glyph.t0, glyph.s1, glyph.t1}) PutFloat(out, value);
    PutInt(out, glyph.shader);
    out.append(glyph.shaderName, sizeof(glyph.shaderName));
  }
  PutFloat(out, glyphScale);
  std::string name(64, '\0');
  std::memcpy(name.data(), "written by the tests", 20);
  out += name;
  out.resize(length, '\0');
  return out;
}

// Glyph i of height i % 20 and advance i / 2, every one drawn by shaderName.
inline void SampleGlyphs(glyph_t (&glyphs)[256], const char* shaderName) {
  for (int i = 0; i < 256; ++i) {
    glyph_t& glyph = glyphs[i];
    glyph = {};
    glyph.height = i % 20;
    glyph.top = i % 7;
    glyph.bottom = -(i % 5) * 64;
    glyph.pitch = 4 * (i % 6);
    glyph.advance = i / 2;
    glyph.imageWidth = glyph.pitch;
    glyph.imageHeight = glyph.height;
    glyph.s0 = float(i) / 256.0f;
    glyph.t0 = 0.25f;
    glyph.s1 = float(i + 1) / 256.0f;
    glyph.t1 = 0.5f;
    glyph.shader = 12345;
    std::strncpy(glyph.shaderName, shaderName, sizeof(glyph.shaderName));
  }
}

}  // namespace FontTest
