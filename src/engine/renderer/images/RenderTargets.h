// The built-in images: the default image and the render targets the framebuffers attach, sized
// by the window and made under the features start-up enabled.
//
// FIXME: the image registry makes the other built-in images (solid colours, ramps, noise, fog,
// cubes, the colour-grading table, the depth pyramid, the shadow clip maps and cubes) and takes
// these over.
//
// Main thread only.
#pragma once

#include "engine/renderer/gl/GLLoader.h"

void R_CreateBuiltinImages();

// The internal format of the shadow maps for a shadowing mode (cg_shadows 2..6); the sun's maps
// of mode 6 with r_evsmPostProcess are attached as depth and get a depth format. 0 for the modes
// that make no shadow maps.
GLenum R_ShadowMapFormat(int shadowingMode, bool evsmPostProcess, bool sun);
