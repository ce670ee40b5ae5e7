// The reflection probes the shading reflects at a point: the probes of the grid corners nearest
// it. Until the probes are built, and without a world, both are the black cube, which reflects
// nothing.
//
// Back-end thread only: the main thread builds the probes after waiting for the render thread.
#pragma once

#include "engine/core/MathVector.h"

struct image_t;

struct NearestProbes {
  image_t* images[2];
  vec3_t origins[2];
  // From the point to each probe's origin.
  float distances[2];
  // The first probe's share of the summed distance.
  float share;
};

// The count (1 or 2) nearest probes; one probe can be both.
NearestProbes RB_NearestProbes(const vec3_t point, int count);
// Where a reflection is looked up from: the back end's current entity's origin, or the view's
// for the world.
void RB_ReflectionPosition(vec3_t position);
