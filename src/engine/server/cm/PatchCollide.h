// Collision facets of curved patches and triangle soups. A surface's collision is a set of planes
// and of convex facets, each a surface plane bounded by border planes and closed by bevels.
#pragma once

#include <cstdint>

#include "engine/core/MathVector.h"

constexpr int kMaxGridSize = 129;  // points per side of a subdivided patch
constexpr int kMaxPatchVerts = 4096;
constexpr int kMaxTriSoupVerts = 10000;
constexpr int kMaxTriSoupIndexes = 60000;
constexpr int kMaxFacetBorders = 4 + 6 + 16;

struct cmFacetPlane_t {
  vec4_t plane;  // normal, dist
  int signbits;  // bit i when normal[i] is negative
};

struct cmFacet_t {
  int surfacePlane;
  int numBorders;
  int borderPlanes[kMaxFacetBorders];           // -1 for none
  std::uint8_t borderInward[kMaxFacetBorders];  // 1 when the plane faces into the facet
};

struct cmFacetSet_t {
  vec3_t bounds[2];  // grown by 1 on every side
  int numPlanes;
  cmFacetPlane_t* planes;
  int numFacets;
  cmFacet_t* facets;
};

struct cmPatchSurface_t {
  int checkcount;
  int surfaceFlags;
  int contents;
  cmFacetSet_t* pc;
  int type;  // Bsp::MST_PATCH or Bsp::MST_TRIANGLE_SOUP
};

// Facets of a quadratic patch of width x height control points, row after row. Throws
// MapError on bad sizes and exhausted limits; surfaceNum names the map's surface in it.
cmFacetSet_t* CM_GeneratePatchFacets(int width, int height, const vec3_t* points, int surfaceNum);
// One facet per usable triangle of the index list (numIndexes / 3 of them).
cmFacetSet_t* CM_GenerateTriangleSoupCollide(int numVerts, const vec3_t* points, int numIndexes,
                                             const int* indexes, int surfaceNum);
