// The debug drawings over a view, at the end of its colour pass, each under its cvar:
// "r_showLightTransforms" (or "r_showShadowLod"), "r_showLightInteractions",
// "r_showEntityTransforms", "r_showSkeleton", "r_showLightScissors", the reflection probes of
// "r_showCubeProbes" (CubeProbeDebug.h), then the world's "r_showLightGrid" and "r_showBspNodes"
// (WorldDebug.h).
//
// Back-end thread only.
#pragma once

// Draws over the back end's current view what the cvars ask for, in their fixed order, from the
// view's copy of the scene (its lights and interactions and the frame record's entities).
void RB_RenderDebugUtils();
