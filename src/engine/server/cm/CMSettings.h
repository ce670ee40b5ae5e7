// The collision model's logger and cvars, registered at program start.
#pragma once

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"

namespace CM {

// "common.cm": no prefix, warnings by default.
extern Log::Logger cmLog;

}  // namespace CM

// Every area counts as connected to every other.
extern Cvar::Cvar<bool> cm_noAreas;
// Triangle soups collide on every map, as if each asked for "perPolyCollision".
extern Cvar::Cvar<bool> cm_forceTriangles;
