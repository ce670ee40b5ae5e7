// Reads arbitrary lines as the level's entity tokens, one token a line, for its portals: nothing
// may crash or hang, and every portal found is one of the text's surfaces.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/cgame/Portals.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> tokens;
  std::string token;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      tokens.push_back(token);
      token.clear();
    } else {
      token += char(data[i]);
    }
  }
  tokens.push_back(token);
  std::size_t surfaces = 0;
  for (const std::string& t : tokens) surfaces += t == "misc_portal_surface";
  if (Portals::FromEntityTokens(tokens).size() > surfaces) __builtin_trap();
  return 0;
}
