// One view of the current scene: orientation, projection and frustum, the draw surfaces of the
// world, the polygons and the entities sorted by key, the shadow split frustums, and the commands
// the back end draws it by.
//
// Main thread only.
#pragma once

#include "engine/renderer/state/ViewRecords.h"

// The scene's main view and, through the portal code, its portal and mirror views; past
// kMaxViews views a scene skips the rest.
void R_RenderView(const viewParameters_t& parms);
