// The player-state table that fuzz_MsgDelta and its seed writer both install: fields of every
// kind (integers of several widths, signed ones, floats) spread over a 200-byte player state.
#pragma once

#include <vector>

#include "engine/network/NetFields.h"

namespace NetTest {

constexpr int kFuzzPlayerStateSize = 200;

inline void InstallFuzzPlayerStateTable() {
  std::vector<netField_t> table = {
      {"commandTime", 4, 32, 0}, {"origin[0]", 0, 0, 0}, {"ping", 12, -16, 0},
      {"flags", 8, 8, 0},        {"stats", 16, 99, 0},   {"viewheight", 80, -8, 0},
      {"clientNum", 84, 8, 0},   {"speed", 88, 0, 0},    {"ammo", 100, 99, 0},
      {"misc", 196, 1, 0},
  };
  MSG_SetPlayerStateNetcodeTable(table, kFuzzPlayerStateSize);
}

}  // namespace NetTest
