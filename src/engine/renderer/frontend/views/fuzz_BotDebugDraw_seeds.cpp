// The seed corpus of fuzz_BotDebugDraw: streams as the game writes them (lines, textured
// triangles, a depth-mask change) and a batch that splits.
#include <bit>
#include <cstdint>
#include <string>

#include "engine/core/tests/FuzzSupport.h"

namespace {

// Writes the lowest byte first whatever the host's byte order: 0xff00ff00 goes out as 00 ff 00 ff.
// The shift binds tighter than the mask, so each step keeps one byte.
void U32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += char(value >> (8 * i) & 0xff);
}
void F(std::string& out, float value) { U32(out, std::bit_cast<uint32_t>(value)); }

void Begin(std::string& out, int kind, float size) {
  out += char(0);
  out += char(kind);
  F(out, size);
}
void Vertex(std::string& out, float x, bool textured) {
  // Tag 4 tells the reader that two texture coordinates follow the color; tag 3 ends with the
  // color.
  out += char(textured ? 4 : 3);
  F(out, x);
  F(out, 1);
  F(out, 2);
  U32(out, 0xff00ff00);
  if (textured) {
    F(out, 0.5f);
    F(out, 1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = FuzzSupport::SeedDirectory(argc, argv);
  std::string lines;
  Begin(lines, 1, 2);
  for (int i = 0; i < 4; ++i) Vertex(lines, float(i), false);
  lines += char(1);
  lines += char(5);
  FuzzSupport::WriteSeed(dir, "lines", lines);

  std::string triangles;
  // The depth-mask change, tag 2 and its value, stands outside the batch, before its begin tag.
  triangles += char(2);
  triangles += char(0);
  Begin(triangles, 2, 1);
  for (int i = 0; i < 6; ++i) Vertex(triangles, float(i), true);
  triangles += char(1);
  FuzzSupport::WriteSeed(dir, "textured-triangles", triangles);

  std::string split;
  Begin(split, 0, 4);
  // One vertex more than kMaxBatchVertexes, which is 10000.
  for (int i = 0; i < 10001; ++i) Vertex(split, float(i), false);
  split += char(1);
  FuzzSupport::WriteSeed(dir, "split-points", split);
  return 0;
}
