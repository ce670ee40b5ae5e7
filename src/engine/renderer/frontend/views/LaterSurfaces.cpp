/*
 * Gives callers two functions that return without doing anything.
 */
#include "engine/renderer/frontend/views/LaterSurfaces.h"

void R_AddLightInteractions() {}
void R_MirrorViewBySurface(drawSurf_t*) {}
