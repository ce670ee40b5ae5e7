// Steps of renderer start-up and shutdown whose subsystems are not built yet, with the signatures
// their owners will give them.
//
// FIXME: each does the least its callers rely on until its part of the renderer exists: cube
// maps.
#pragma once

#include "engine/renderer/Renderer.h"

// Reflection cube maps ("buildcubemaps").
void R_BuildCubeMaps();
