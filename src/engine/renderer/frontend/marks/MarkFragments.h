// Decals projected onto the loaded world: the pieces of world geometry a convex polygon covers
// along a direction, clipped to its outline. Reads only the world; entities never get marks.
//
// Main thread only: the view stamp it raises is the one views use.
#pragma once

#include <cstdint>

#include "engine/core/MathVector.h"

struct bspNode_t;
struct bspSurface_t;

// One fragment in the caller's point buffer.
struct markFragmentSpan_t {
  int32_t firstPoint;
  int32_t pointCount;
};
static_assert(sizeof(markFragmentSpan_t) == 8);

// Outline points that make edge planes, working polygon size and candidate surfaces per call.
constexpr int kMaxMarkOutline = 64;
constexpr int kMaxMarkPolygon = 64;
constexpr int kMaxMarkSurfaces = 64;
constexpr int kMaxMarkPlanes = kMaxMarkOutline + 2;

// Shader bits that keep marks off a surface.
constexpr uint32_t kSurfaceNoImpact = 0x10;
constexpr uint32_t kSurfaceNoMarks = 0x20;  // also "nooverlays"

// The fragments of numPoints points projected along projection (its length is the reach), at
// most maxFragments of them and maxPoints points in all. 0, with nothing read or written, without
// a world, without points or with maxFragments below 1.
int RE_ProjectMark(int numPoints, const vec3_t* points, const vec3_t projection, int maxPoints,
                   vec3_t* pointBuffer, int maxFragments, markFragmentSpan_t* fragmentBuffer);

// Appends the surfaces under node that the box may mark, each once per view stamp, while the list
// holds fewer than kMaxMarkSurfaces.
void R_CollectMarkSurfaces(const bspNode_t* node, const vec3_t mins, const vec3_t maxs,
                           bspSurface_t** list, int& count, const vec3_t dir);

// Clips the triangle by the planes and stores what is left as one fragment when its points fit.
void R_ClipMarkTriangle(const vec3_t* triangle, int numPlanes, const vec3_t* normals,
                        const float* dists, int maxPoints, vec3_t* pointBuffer,
                        markFragmentSpan_t* fragmentBuffer, int& returnedPoints,
                        int& returnedFragments);

// The part of the polygon in front of the plane (within 0.5 counts as on it) into out, which holds
// kMaxMarkPolygon points. An input of 62 points or more, or an output that would not fit, gives
// none.
void R_ClipPolygonToPlane(int numPoints, const vec3_t* points, int& outPoints, vec3_t* out,
                          const vec3_t normal, float dist);
