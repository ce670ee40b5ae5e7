// The seed corpus of fuzz_2dPolys: calls as the cgame module makes them for its HUD (a triangle
// fan, an indexed quad, a frame of many), and the refusals (negative counts, an index past the
// vertices, more than a batch).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/commands/Fuzz2dPolys.h"
#include "engine/renderer/state/ViewRecords.h"

namespace {

using namespace Fuzz2dPolys;

void Int(std::string& out, int32_t value) {
  for (int i = 0; i < 4; ++i) out += char(uint32_t(value) >> (8 * i) & 0xff);
}

void Verts(std::string& out, int count) {
  for (int i = 0; i < count; ++i) {
    polyVert_t vert{{float(i * 10), float(i % 3 * 10), 0}, {0.5f, 0.5f}, {255, 128, 0, 255}};
    out.append(reinterpret_cast<const char*>(&vert), sizeof(vert));
  }
}

std::string Fan(int count) {
  std::string out(1, char(POLYS));
  Int(out, count);
  Int(out, 0);
  Verts(out, count);
  return out;
}

std::string Indexed(int count, const std::vector<int32_t>& indexes) {
  std::string out(1, char(INDEXED));
  Int(out, count);
  Int(out, int32_t(indexes.size()));
  Int(out, 4);
  Int(out, -2);
  Int(out, 1);
  Verts(out, count);
  for (int32_t index : indexes) Int(out, index);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = FuzzSupport::SeedDirectory(argc, argv);
  FuzzSupport::WriteSeed(dir, "fan", Fan(5));
  FuzzSupport::WriteSeed(dir, "quad", Indexed(4, {0, 1, 2, 0, 2, 3}));
  std::string frame;
  for (int i = 0; i < 40; ++i) frame += i % 2 != 0 ? Fan(40) : Indexed(30, {0, 29, 15});
  frame += char(END_FRAME);
  frame += Fan(3);
  FuzzSupport::WriteSeed(dir, "full-frame", frame);
  FuzzSupport::WriteSeed(dir, "negative", Fan(-3) + Indexed(-1, {0}));
  FuzzSupport::WriteSeed(dir, "outside", Indexed(3, {0, 1, 3}) + Indexed(3, {0, -1, 2}));
  FuzzSupport::WriteSeed(dir, "too-many", Fan(10000));
  return 0;
}
