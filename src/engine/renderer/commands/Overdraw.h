// "r_measureOverdraw": how many times the frame's pixels were written, from the stencil of the
// main framebuffer, whose increments every draw makes while the measurement is on.
//
// Thread that executes the command list.
#pragma once

// Adds the sum of the main framebuffer's stencil bytes to the overdraw counter. The window has no
// stencil to read.
void RB_MeasureOverdraw();
