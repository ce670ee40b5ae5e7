// The images the renderer makes at start-up, in a fixed order, each under its condition: solid
// colours, the default checker, the flat normal map, ramps, noise and the fog ramp, the render
// targets the framebuffers attach (sized by the window), the black and white cubes and the
// colour-grading table. Names starting with '_' are theirs; shaders use them by name.
//
// Main thread only.
#pragma once

#include "engine/renderer/images/ImageParams.h"

void R_CreateBuiltinImages();
// The render targets, made in their place among the built-in images.
void R_CreateRenderTargetImages();
// Forgets every built-in image; their records go with the hunk.
void R_ForgetBuiltinImages();

// The parameters of the built-in images that take no dimension limits.
imageParams_t BuiltinParams(int flags, FilterType filter, WrapType wrap);
