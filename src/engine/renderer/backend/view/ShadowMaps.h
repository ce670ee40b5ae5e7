// The shadow maps of one light: every side (a cube face, the projective map or a sun split)
// filled with the depth of its casters, and the clip maps of a light restricted to some entities.
//
// Back-end thread only.
#pragma once

#include "engine/renderer/state/SceneRecords.h"

// Renders each shadow side of light from its interactions, beginning at first; leaves the
// light's view and projection matrices at its last side's.
void RB_RenderShadowMapSides(trRefLight_t& light, interaction_t* first);
