// Autosprite deforms: quads of a batch rebuilt on the CPU to face the viewer before they are
// drawn. Mode 1 makes each quad a view-aligned square about its centre; mode 2 turns each quad
// about its long side.
//
// Back-end thread only; the batch must lie in the CPU arrays (Tess_Begin asks for them when the
// shader has an autosprite mode).
#pragma once

void Tess_AutospriteDeform(int mode);
