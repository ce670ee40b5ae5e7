// Triangle-soup collision: one facet per triangle, bounded by the three planes standing on its
// edges.
#include "engine/bsp/MapError.h"
#include "engine/core/MathBounds.h"
#include "engine/server/cm/CMSettings.h"
#include "engine/server/cm/FacetBuilder.h"
#include "engine/server/cm/PatchCollide.h"

static_assert(kMaxTriSoupIndexes / 3 <= kMaxFacets, "every triangle of a soup has a facet slot");

namespace {

// The surface plane of each triangle, all found before any edge plane.
int trianglePlanes[kMaxTriSoupIndexes / 3];

}  // namespace

// The caller has checked every index against numVerts.
cmFacetSet_t* CM_GenerateTriangleSoupCollide(int numVerts, const vec3_t* points, int numIndexes,
                                             const int* indexes, int surfaceNum) {
  // The upper limit on numIndexes also keeps the triangle count within trianglePlanes.
  if (numVerts < 3 || numIndexes < 3 || numIndexes > kMaxTriSoupIndexes || !points || !indexes) {
    Bsp::Fail("CM_GenerateTriangleSoupCollide: bad parameters: (%i, %i, surface %i)", numVerts,
              numIndexes, surfaceNum);
  }
  // Whole triangles only: 8 indexes give 2 triangles and the last two are ignored.
  const int numTriangles = numIndexes / 3;

  vec3_t mins;
  vec3_t maxs;
  ClearBounds(mins, maxs);
  // Goes through the indexes rather than the vertex list, so vertices no triangle uses do not
  // widen the bounds. Corners of collinear triangles still count.
  for (int i = 0; i < numTriangles * 3; i++) AddPointToBounds(points[indexes[i]], mins, maxs);

  // Comes before any plane lookup, because the numbers kept in trianglePlanes refer to the pool as
  // filled from here on.
  CM_ResetPlanes();
  for (int t = 0; t < numTriangles; t++) {
    trianglePlanes[t] = CM_FindPlane(points[indexes[3 * t]], points[indexes[3 * t + 1]],
                                     points[indexes[3 * t + 2]]);
  }
  for (int t = 0; t < numTriangles; t++) {
    const int plane = trianglePlanes[t];
    // Skipped before a facet is requested, since without a surface plane there is no normal to
    // stand edge planes on.
    if (plane == -1) continue;  // collinear
    const vec3_t* corners[3] = {&points[indexes[3 * t]], &points[indexes[3 * t + 1]],
                                &points[indexes[3 * t + 2]]};

    cmFacet_t& facet = CM_NextFacet();
    facet.surfacePlane = plane;
    facet.numBorders = 3;
    // The edges run 0 to 1, 1 to 2 and 2 to 0, following the triangle's corner order so that its
    // edge planes are built alike.
    facet.borderPlanes[0] = CM_EdgePlaneNum(plane, *corners[0], *corners[1]);
    facet.borderPlanes[1] = CM_EdgePlaneNum(plane, *corners[1], *corners[2]);
    facet.borderPlanes[2] = CM_EdgePlaneNum(plane, *corners[2], *corners[0]);
    CM_SetBorderInward(facet, corners, 3);
    CM_KeepFacetIfValid(facet);
  }

  cmFacetSet_t* pc = CM_TakeFacetSet(mins, maxs);
  CM::cmLog.Debug("CM_GenerateTriangleSoupCollide: %i planes %i facets", pc->numPlanes,
                  pc->numFacets);
  return pc;
}
