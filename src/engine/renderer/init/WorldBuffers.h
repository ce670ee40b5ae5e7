// The loaded world's static vertex and index buffer ("staticWorld_VBO", "staticWorld_IBO"), its
// portal records and, with r_mergeLeafSurfaces, the merged draw records of its leaves.
//
// Main thread, while a world loads.
#pragma once

struct world_t;

// A world without drawable geometry in the buffers gets neither buffers nor portal records.
void R_CreateWorldVBO(world_t& world);
