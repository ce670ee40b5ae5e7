// "r_showCubeProbes": where the reflection probes stand, over a view with a world that is not a
// probe's own view, once the probes are built. 1: a small cube at every point of the probe grid,
// showing the cube map of its cell's probe; any other value: each probe once, at its origin. Then
// boxes round the two probes nearest the eye, red the nearest and green the next.
//
// Back-end thread only.
#pragma once

void RB_DrawCubeProbes();
