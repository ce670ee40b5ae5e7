// The world surfaces a real-time light reaches: its walk of the BSP tree within its bounds.
//
// Main thread only.
#pragma once

#include "engine/renderer/state/SceneRecords.h"

// Starts a light's walk: a surface met again in the same walk adds only the bits it lacks.
void R_NextLightStamp();
// Plane mask bit i: view plane i still to be tested. Nodes outside the view's marked clusters or
// its frustum keep only the shadow bits.
void R_WalkLightNodes(bspNode_t* node, trRefLight_t& light, int planeMask, int type);
