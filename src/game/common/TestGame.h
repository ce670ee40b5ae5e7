// What the test game's two modules, sgame and cgame, share: the engine calls both answer alike and
// the layout of the player state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/ipc/Reader.h"
#include "engine/network/NetFields.h"

namespace TestGame {

// Serves the engine calls that both modules answer alike (the start, the player state's field
// table); false for any other id.
bool HandleCommonCall(uint32_t id, IPC::Reader& reader);

// Logs the text to every log target: the terminal, the log file and the console.
void Print(const std::string& text);

// Ends the module: the engine sent a call this module does not know.
[[noreturn]] void UnknownCall(uint32_t id);

// The player state: 116 bytes, of which the engine reads origin (3 floats at 0), viewheight (80),
// clientNum (84), the delta angles (3 ints at 88), the view angles (3 floats at 100) and the time
// of the last user command run (112), and writes ping (12).
constexpr uint32_t kPlayerStateSize = 116;
// The entity type of the items ("item_…" entities), which the client draws as sprites.
constexpr int32_t kItemEntityType = 2;
constexpr uint32_t kCommandTimeOffset = 112;
// Its delta-coding table, which sgame hands to the engine. Inline, so that the engine's tests can
// decode the test game's player states without linking a module.
inline std::vector<netField_t> PlayerStateFields() {
  return {
      {"origin[0]", 0, Net::kFloatField, 0},
      {"origin[1]", 4, Net::kFloatField, 0},
      {"origin[2]", 8, Net::kFloatField, 0},
      {"ping", 12, 16, 0},
      {"viewheight", 80, -8, 0},
      {"clientNum", 84, 8, 0},
      {"viewangles[0]", 100, Net::kFloatField, 0},
      {"viewangles[1]", 104, Net::kFloatField, 0},
      {"viewangles[2]", 108, Net::kFloatField, 0},
      {"commandTime", int32_t(kCommandTimeOffset), 32, 0},
  };
}

}  // namespace TestGame
