// "r_showShadowMaps": a directional light's split shadow maps in squares over the view, each
// with the outline of its split frustum as the map sees it.
//
// Back-end thread only.
#pragma once

#include "engine/renderer/state/SceneRecords.h"

// Draws the overlay for a directional light while the cvar is set; nothing otherwise. Leaves the
// view's viewport and the scissor of first, the light's first interaction in the view.
void RB_ShowShadowMaps(const trRefLight_t& light, const interaction_t& first);
