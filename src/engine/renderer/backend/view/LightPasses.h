// The points where a view's real-time lights are drawn: the tiled light culling after the depth
// pre-pass, and the light interactions after the opaque surfaces.
//
// Back-end thread only.
#pragma once

void RB_RenderPostDepthLightTile();
void RB_RenderInteractions();
void RB_RenderInteractionsShadowMapped();
