// The sorted draw surfaces of a view drawn in batches: one tessellator batch per run of surfaces
// with the same entity, shader, fog and lightmap.
//
// Back-end thread only.
#pragma once

// Filter bits: which surfaces of the sorts are drawn.
enum : int {
  kWorldSurfaces = 1,
  kEntitySurfaces = 2,
  kDepthHackSurfaces = 4,  // of entities drawn in the front of the depth range
  kAllSurfaces = 7,
};

struct drawSurf_t;

// The lightmap number of the surface's sort key; -1 for none.
int RB_LightmapOf(const drawSurf_t& surface);

// Draws the surfaces of backEnd.viewParms sorted from firstSort to lastSort that pass filter,
// leaving the view's world model-view matrix and the full depth range.
void RB_RenderDrawSurfaces(int firstSort, int lastSort, int filter);
