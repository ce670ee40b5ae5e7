// The large generated map in the renderer's world, for the front end's benchmarks without GL, and
// views of it from the middle of its rooms.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "FrontEndWithoutGL.h"
#include "LargeGridMap.h"
#include "MapDescription.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/WorldLoader.h"

namespace Bench {

// The materials the world's surfaces take, one after the other as the loader asks for them.
inline std::span<shader_t> worldShaders;

inline shader_t* NextWorldShader(const char*, int) {
  static std::size_t next = 0;
  return &worldShaders[next++ % worldShaders.size()];
}

// Loads the map of kLargeRoomsPerSide rooms a side into the front end started last (its hunk
// holds the world) and makes it the current world. The map is written once per program.
inline world_t& LoadLargeGridWorld(std::span<shader_t> shaders) {
  static const std::string bsp = MapWriter::WriteBsp(LargeGridMap(false, kLargeRoomsPerSide));
  static world_t world;
  worldShaders = shaders;
  const WorldLoadSettings settings{0, 1, false, true, nullptr, NextWorldShader};
  R_LoadWorldFromBytes(world, "maps/large.bsp", bsp, "", settings, nullptr);
  rendererGlobals.world = &world;
  R_ResetVisibility();
  return world;
}

// The middle of room (i, j) at eye height.
inline void RoomCentre(int i, int j, vec3_t point) {
  VectorSet(point, float(i) * kCell + kRoomSize / 2, float(j) * kCell + kRoomSize / 2, 64);
}

// A view of the whole window from the middle of room (i, j) down the row of rooms (+x).
inline refdef_t RoomView(int i, int j) {
  refdef_t view = WorldlessView();
  view.flags = 0;
  RoomCentre(i, j, view.viewOrigin);
  return view;
}

}  // namespace Bench
