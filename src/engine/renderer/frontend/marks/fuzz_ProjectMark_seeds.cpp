// The seed corpus of fuzz_ProjectMark: the mark tests' decals on the floor, a corner, a wall, the
// patch, the soup with marks switched on, a flagged face and a call with a fragment capacity of 1.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/frontend/marks/FuzzMarkInput.h"

namespace {

struct Seed {
  const char* name;
  int32_t switches;
  int32_t maxFragments;
  float projection[3];
  std::vector<float> outline;
};

// The square around (x, y, z) that a downward projection marks.
std::vector<float> Down(float x, float y, float z, float h) {
  return {x - h, y - h, z, x - h, y + h, z, x + h, y + h, z, x + h, y - h, z};
}

std::string Bytes(const Seed& seed) {
  MarkFuzz::Header header{seed.switches,
                          int32_t(seed.outline.size() / 3),
                          384,
                          seed.maxFragments,
                          {seed.projection[0], seed.projection[1], seed.projection[2]}};
  std::string out(reinterpret_cast<const char*>(&header), sizeof(header));
  out.append(reinterpret_cast<const char*>(seed.outline.data()),
             seed.outline.size() * sizeof(float));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = FuzzSupport::SeedDirectory(argc, argv);
  const Seed seeds[] = {
      {"floor", 0, 64, {0, 0, -20}, Down(64, 64, 0, 8)},
      {"corner", 0, 64, {0, 0, -20}, Down(0, 0, 0, 8)},
      {"wall", 0, 64, {-20, 0, 0}, {0, 116, 88, 0, 116, 112, 0, 140, 112, 0, 140, 88}},
      {"patch", 0, 64, {0, 0, -20}, Down(288, 96, 32, 8)},
      {"soup", 1, 64, {0, 0, -20}, Down(416, 96, 64, 8)},
      {"flagged", 0, 64, {0, 0, -20}, Down(112, 192, 40, 8)},
      {"one_fragment", 0, 1, {0, 0, -20}, Down(256, 128, 0, 250)},
  };
  for (const Seed& seed : seeds) FuzzSupport::WriteSeed(dir, seed.name, Bytes(seed));
  return 0;
}
