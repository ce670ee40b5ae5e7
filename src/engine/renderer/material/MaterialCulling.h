// The material system's GPU culling pass, run by each world scene's post-processing command:
// every world surface's sphere against each of the scene's views (and, in the main view, the
// depth pyramid), the survivors of each material compacted into its range of indirect draws for
// the next frame, which then becomes the current one.
//
// Back-end thread.
#pragma once

#include <cstdint>

#include "engine/core/MathMatrix.h"
#include "engine/renderer/state/MaterialViews.h"

// What r_lockpvs holds still: the views culled when it took effect, and the main view's
// model-view matrix then.
struct FrozenMaterialViews {
  bool frozen = false;
  MaterialViewTable views = {};
  matrix_t modelViewMatrix = {};
};

// Word offset of view viewID's copy of the surface commands in frame.
uint32_t R_SurfaceCommandsOffset(uint32_t surfaceCommandsCount, uint32_t viewID, uint32_t frame);

void RB_CullMaterialViews(const MaterialViewTable& views, const viewParameters_t& mainView);
