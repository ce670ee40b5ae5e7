// Reads arbitrary lines as the level's entity tokens, one token a line, for its real-time lights:
// nothing may crash or hang, and every light found is usable by the renderer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/cgame/Lights.h"
#include "game/cgame/TokenLines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> tokens = TokenLines(data, size);
  for (const Lights::Light& light : Lights::FromEntityTokens(tokens)) {
    bool usable = std::isfinite(light.radius) && light.radius > 0 && (light.flags & ~3) == 0;
    for (int i = 0; i < 3; ++i) {
      usable = usable && std::isfinite(light.origin[i]) && std::isfinite(light.colour[i]) &&
               light.colour[i] >= 0;
    }
    if (!usable) __builtin_trap();
  }
  return 0;
}
