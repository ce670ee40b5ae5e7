// The loaded world's reflection probes: read from their cache in the home path or rendered by the
// renderer itself, six views a probe, into cube images ("buildcubemaps").
//
// Main thread only.
#pragma once

// Places the probes, fills the probe grid and renders every probe's cube map, or (with
// r_autoBuildCubeMaps 1) takes all of it from the cache written for the same map and settings,
// writing the cache after a build. Nothing without a world or static reflections.
void R_BuildCubeMaps();
