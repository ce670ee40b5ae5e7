// The depth pyramid of occlusion culling: the frame's depth buffer copied into level 0 of
// "_depthImage", each further level the largest depth of the texels below it. Conservative, so
// that one comparison with four texels decides whether a surface is hidden.
//
// Back-end thread, after the frame's views are drawn.
#pragma once

struct image_t;

// Sizes of the pyramid's levels: each dimension halved from the level below, at least 1.
int R_DepthPyramidLevelSize(int size, int level);

// Rebuilds every level from depth (the packed depth and stencil of the main framebuffers).
void RB_BuildDepthPyramid(image_t& depth, image_t& pyramid, int levels);
