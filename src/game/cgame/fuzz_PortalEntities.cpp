// Reads arbitrary lines as the level's entity tokens, one token a line, for its portals: nothing
// may crash or hang, and every portal found is one of the text's surfaces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/cgame/Portals.h"
#include "game/cgame/TokenLines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> tokens = TokenLines(data, size);
  std::size_t surfaces = 0;
  for (const std::string& t : tokens) surfaces += t == "misc_portal_surface";
  if (Portals::FromEntityTokens(tokens).size() > surfaces) __builtin_trap();
  return 0;
}
