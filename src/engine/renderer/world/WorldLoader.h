// The world loader's core: one map file's bytes into a world_t in the hunk. Every check throws
// Bsp::MapError; RE_LoadWorldMap turns it into a drop, so that the corruption sweep and the fuzzer
// drive the checks without the rapid-drop guard.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/renderer/world/EntityText.h"

struct world_t;

// name is the map path as given ("maps/x.bsp"); entityText the ".ent" file's text, or empty.
// externalVis, when not null, holds the visibility rows (as many as the lump's header gives) the
// world copies in place of the lump's.
void R_LoadWorldFromBytes(world_t& world, std::string_view name, std::string_view bsp,
                          std::string_view entityText, const WorldLoadSettings& settings,
                          const std::uint8_t* externalVis);

// How long each step of the last load took, in order: for the benchmark and "-set
// logs.level.renderer.world debug".
struct WorldLoadStep {
  const char* name;
  double msec;
};
const std::vector<WorldLoadStep>& R_WorldLoadStepTimes();
