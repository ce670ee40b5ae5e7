// The seed corpus of fuzz_PrerenderedFont: files as the tests write them, whole (20548 bytes) and
// as short as is read (20485), with terminated and unterminated shader names.
#include <cstring>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/fonts/tests/PrerenderedFontWriter.h"

int main(int argc, char** argv) {
  const std::string dir = FuzzSupport::SeedDirectory(argc, argv);
  glyph_t glyphs[256];
  FontTest::SampleGlyphs(glyphs, "gfx/glyphs");
  FuzzSupport::WriteSeed(dir, "whole", FontTest::PrerenderedFontFile(glyphs, 1.0f));
  std::memset(glyphs[65].shaderName, 'x', sizeof(glyphs[65].shaderName));
  FuzzSupport::WriteSeed(dir, "shortest", FontTest::PrerenderedFontFile(glyphs, 0.5f, 20485));
  return 0;
}
