#include "engine/renderer/frontend/views/LaterSurfaces.h"

void R_AddLightInteractions() {}
