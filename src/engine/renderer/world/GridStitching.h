// Closing the cracks between curved grids of one level-of-detail group that subdivide a shared
// edge differently: the coarser side gets the finer side's points.
#pragma once

#include "engine/renderer/state/WorldSurfaces.h"

// A copy of grid with a new column c (row: a new row r) averaged from its neighbours, its point
// in row r (column c) moved to point; nullptr when the grid is already 65 wide (tall).
srfGrid_t* R_GridInsertColumn(const srfGrid_t& grid, int c, int r, const vec3_t point,
                              float lodError);
srfGrid_t* R_GridInsertRow(const srfGrid_t& grid, int r, int c, const vec3_t point, float lodError);

// Stitches every grid against the grids of its group; returns the number of insertions. Each
// stitched grid's last record goes to the hunk beside its first.
int R_StitchAllPatches(bspSurface_t* surfaces, int numSurfaces);
