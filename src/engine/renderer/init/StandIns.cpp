/*
 * The cube map build is an empty function, so calling it changes nothing.
 */
#include "engine/renderer/init/StandIns.h"

void R_BuildCubeMaps() {}
