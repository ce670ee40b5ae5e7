// The scene's entities a real-time light reaches.
//
// Main thread only.
#pragma once

#include "engine/renderer/state/SceneRecords.h"

// Each entity of the scene whose bounds meet the light's, with the bits its range and its view
// culling leave; drops on an entity or model type it does not know.
void R_AddEntityInteractions(trRefLight_t& light);
