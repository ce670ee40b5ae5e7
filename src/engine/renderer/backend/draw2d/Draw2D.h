// The back end of the 2D commands: pictures, polygons, colour, scissor and the one-level 2D
// transform, drawn straight into the window through the tessellator with one batch per run of
// commands with the same shader.
//
// Back-end thread only.
#pragma once

// Enters 2D mode: the window's framebuffer, a pixel projection whose depth is always 0, alpha
// blending without depth test, two-sided culling, the view time from the clock.
void RB_SetGL2D();
