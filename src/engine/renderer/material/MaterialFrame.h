// What the first material pass of a frame does before anything is drawn: the dynamic region of
// the materials buffer rewritten for the frame (scrolling, waving, animated stages), and the next
// frame's draw counters zeroed for its culling.
//
// Back-end thread, with the world's materials generated.
#pragma once

struct MaterialSystem;

// Once per frame: does nothing until the back end sets the frame-start flag again.
void R_BeginMaterialFrame(MaterialSystem& system);
