// A renderer start as far as the world loader needs one, without GL: for the world loader's tests,
// its fuzz target and its benchmark. Images go to a stand-in that keeps what it was given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/tests/HunkSupport.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/world/EntityText.h"

namespace WorldTest {

struct StandInImage {
  std::string name;
  int width, height, depth;  // 0 for a file found by name
  WorldImageKind kind;
  std::vector<std::uint8_t> rgba;
};

// What the stand-in was given since the last StartRenderer, in order.
inline std::vector<StandInImage>& StandInImages() {
  static std::vector<StandInImage> images;
  return images;
}

// A distinct address per image; never dereferenced.
inline image_t* StandInHandle(std::size_t index) {
  static char slots[1 << 16];
  return reinterpret_cast<image_t*>(slots + index % sizeof(slots));
}

inline image_t* CreateStandIn(const char* name, const std::uint8_t* rgba, int width, int height,
                              int depth, WorldImageKind kind) {
  const auto bytes = std::size_t(width) * std::size_t(height) * std::size_t(depth) * 4;
  StandInImages().push_back({name, width, height, depth, kind, {rgba, rgba + bytes}});
  return StandInHandle(StandInImages().size());
}

inline image_t* FindStandIn(const char* name, WorldImageKind kind) {
  StandInImages().push_back({name, 0, 0, 0, kind, {}});
  return StandInHandle(StandInImages().size());
}

// The hunk, the model table and the renderer's record as a renderer start leaves them.
inline void StartRenderer() {
  TestSupport::ClearedHunk();
  R_ModelInit();
  rendererGlobals = {};
  StandInImages().clear();
}

inline const WorldLoadSettings kSettings{
    0, 1, false, true, nullptr, nullptr, 4, true, true, true, {CreateStandIn, FindStandIn}};

}  // namespace WorldTest
