// The built-in images: the default image and the render targets the framebuffers attach, sized
// by the window and made under the features start-up enabled.
//
// FIXME: the image registry makes the other built-in images (solid colours, ramps, noise, fog,
// cubes, the colour-grading table, the depth pyramid, the shadow clip maps and cubes) and takes
// these over.
//
// Main thread only.
#pragma once

void R_CreateBuiltinImages();
