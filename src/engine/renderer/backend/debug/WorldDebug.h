// The debug drawings of a view's world: "r_showLightGrid" draws each light grid point near the
// eye as two small tetrahedra pointing along its light, the first in its ambient colour with its
// apex at the point, the second in its directed colour pointing away from the light;
// "r_showBspNodes" draws the bounds of the world's nodes and leaves (2: the leaves alone, 3: the
// nodes alone). Both read only what the world load fixed.
//
// Back-end thread only, inside a batch of debug lines.
#pragma once

void RB_DrawLightGrid();
void RB_DrawBspNodes();
