// The portal records of the loaded world: one per surface of a portal shader, found by the
// surface's portalNum when a view decides whether the portal is on screen.
//
// Main thread only.
#pragma once

struct world_t;

// Numbers the world's portal surfaces and fills their records (hunk); every other surface gets
// portalNum -1.
void R_BuildWorldPortals(world_t& world);
