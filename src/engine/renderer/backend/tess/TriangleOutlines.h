// The debug outlines of a batch's triangles ("r_showTris", "r_showBatches"), drawn over it in
// front of everything.
//
// Back-end thread only.
#pragma once

// Whether Tess_End outlines the batch the iterator drew.
bool Tess_OutlinesBatch(void (*iterator)());
// Draws the batch's triangles as lines: coloured by batch with "r_showBatches", else red from
// the tessellator's own buffer, blue from another and white from none.
void Tess_DrawTris();
