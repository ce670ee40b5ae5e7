/*
 * Defines the collision code's shared logger and two switches that both start switched off;
 * cm_forceTriangles is also flagged read-only.
 */
#include "engine/server/cm/CMSettings.h"

namespace CM {

Log::Logger cmLog("common.cm", "", Log::Level::WARNING);

}  // namespace CM

Cvar::Cvar<bool> cm_noAreas("cm_noAreas", "Ignore the areas (ie make them all connected)",
                            Cvar::CHEAT, false);
Cvar::Cvar<bool> cm_forceTriangles("cm_forceTriangles", "Convert all patches into triangles?",
                                   Cvar::CHEAT | Cvar::READ_ONLY, false);
