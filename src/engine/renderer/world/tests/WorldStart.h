// A renderer start as far as the world loader needs one, without GL: for the world loader's tests,
// its fuzz target and its benchmark.
#pragma once

#include "engine/core/tests/HunkSupport.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/world/EntityText.h"

namespace WorldTest {

// The hunk, the model table and the renderer's record as a renderer start leaves them.
inline void StartRenderer() {
  TestSupport::ClearedHunk();
  R_ModelInit();
  rendererGlobals = {};
}

inline const WorldLoadSettings kSettings{0, 1, false, true, nullptr, nullptr};

}  // namespace WorldTest
