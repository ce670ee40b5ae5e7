/*
 * Builds the collision facets of one surface in a static pool. After CM_ResetPlanes, planes are
 * found or added by index, a facet is filled in the slot CM_NextFacet hands out, its borders are
 * oriented, and CM_KeepFacetIfValid tests it, adds bevels and only then counts it. CM_TakeFacetSet
 * copies the outcome into map memory. Facets name their planes by pool index, so nothing may
 * renumber the planes in between.
 */
#include "engine/server/cm/FacetBuilder.h"

#include <cmath>

#include "engine/bsp/MapError.h"
#include "engine/core/Log.h"
#include "engine/core/MathPlane.h"
#include "engine/server/cm/CMSettings.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/Winding.h"

namespace {

constexpr int kPlaneHashSize = 8192;
static_assert((kPlaneHashSize & (kPlaneHashSize - 1)) == 0, "the hash is masked");
// A facet whose winding spans more than this on an axis is missing a border.
constexpr vec_t kFacetSizeLimit = 131072;
// Distances this large (and NaN) do not fit an int; such planes share one bucket.
constexpr vec_t kLargestHashedDistance = 2147483520.0f;

struct PlanePool {
  int numPlanes;
  cmFacetPlane_t planes[kMaxPatchPlanes];
  int hashNext[kMaxPatchPlanes];  // -1 ends a chain
  int hashHead[kPlaneHashSize];
  int numFacets;
  cmFacet_t facets[kMaxFacets];
};

PlanePool pool;

void CopyPlane(const vec4_t from, vec4_t to) {
  for (int i = 0; i < 4; i++) to[i] = from[i];
}

// The sign is dropped so that a plane and its opposite share a key: distances 12.7 and -12.7 both
// give 12. CM_FindPlane2 relies on this to find flipped planes.
int PlaneHashKey(vec_t dist) {
  const vec_t magnitude = std::fabs(dist);
  return magnitude < kLargestHashedDistance ? static_cast<int>(magnitude) : 0;
}

// The mask also handles the key -1, which a lookup around key 0 probes: it lands in bucket 8191.
int Bucket(int key) { return key & (kPlaneHashSize - 1); }

int SignbitsForNormal(const vec4_t plane) {
  int bits = 0;
  for (int i = 0; i < 3; i++) {
    if (plane[i] < 0) bits |= 1 << i;
  }
  return bits;
}

int AddPlane(const vec4_t plane) {
  if (pool.numPlanes == kMaxPatchPlanes) Bsp::Fail("CM_FindPlane: SHADER_MAX_TRIANGLES");
  const int index = pool.numPlanes++;
  cmFacetPlane_t& added = pool.planes[index];
  CopyPlane(plane, added.plane);
  added.signbits = SignbitsForNormal(plane);
  const int bucket = Bucket(PlaneHashKey(plane[3]));
  pool.hashNext[index] = pool.hashHead[bucket];
  pool.hashHead[bucket] = index;
  return index;
}

bool NearPlane(const vec3_t p, const vec4_t plane) {
  const vec_t d = DotProduct(p, plane) - plane[3];
  return !(d < -kPlaneTriEpsilon || d > kPlaneTriEpsilon);
}

// The border plane as it faces into the facet.
void InwardPlane(const cmFacet_t& facet, int border, vec4_t out) {
  CopyPlane(pool.planes[facet.borderPlanes[border]].plane, out);
  // A border flag of 0 means the pool plane faces out of the facet. Negating the normal and the
  // distance together gives the same plane seen from the other side.
  if (!facet.borderInward[border]) {
    VectorNegate(out, out);
    out[3] = -out[3];
  }
}

// A match in either orientation counts, so a bevel is not added where the surface or a border
// already lies on that plane.
bool EqualsSurfaceOrBorder(const cmFacet_t& facet, const vec4_t plane) {
  int flipped;
  if (CM_PlaneEqual(pool.planes[facet.surfacePlane], plane, &flipped)) return true;
  for (int i = 0; i < facet.numBorders; i++) {
    if (CM_PlaneEqual(pool.planes[facet.borderPlanes[i]], plane, &flipped)) return true;
  }
  return false;
}

// Snaps a direction within the normal epsilon of an axis onto that axis.
void SnapVector(vec3_t v) {
  for (int i = 0; i < 3; i++) {
    if (std::fabs(v[i] - 1) < kNormalEpsilon) {
      VectorClear(v);
      v[i] = 1;
      return;
    }
    if (std::fabs(v[i] + 1) < kNormalEpsilon) {
      VectorClear(v);
      v[i] = -1;
      return;
    }
  }
}

void AddAxialBevels(cmFacet_t& facet, const vec3_t mins, const vec3_t maxs) {
  for (int axis = 0; axis < 3; axis++) {
    for (int dir = -1; dir <= 1; dir += 2) {
      vec4_t plane = {0, 0, 0, 0};
      plane[axis] = static_cast<vec_t>(dir);
      // The distance is measured along the outward normal, so the low side needs a negated
      // coordinate: with mins -8 and maxs 24 the two planes get distances 8 and 24.
      plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
      if (EqualsSurfaceOrBorder(facet, plane)) continue;
      if (facet.numBorders == kMaxFacetBorders) {
        Log::Warn("too many bevels");
        continue;
      }
      int flipped;
      facet.borderPlanes[facet.numBorders] = CM_FindPlane2(plane, &flipped);
      // The bevel faces outward. If the pool holds it as given, flipped is 0 and the border is not
      // inward; if the pool holds its opposite, that one already faces inward and flipped is 1.
      facet.borderInward[facet.numBorders] = static_cast<std::uint8_t>(flipped);
      facet.numBorders++;
    }
  }
}

// Tries, for each slanted edge of the winding, the planes that contain the edge and run parallel
// to one axis. A plane is kept only if no winding point lies in front of it, so a bevel never cuts
// into the facet itself.
void AddEdgeBevels(cmFacet_t& facet, const winding_t& w) {
  for (int j = 0; j < w.numpoints; j++) {
    vec3_t edge;
    VectorSubtract(w.p[j], w.p[(j + 1) % w.numpoints], edge);
    if (VectorNormalize(edge) < 0.5f) continue;
    SnapVector(edge);
    bool axial = false;
    for (int k = 0; k < 3; k++) axial = axial || edge[k] == -1 || edge[k] == 1;
    if (axial) continue;  // the axial bevels cover it

    for (int axis = 0; axis < 3; axis++) {
      for (int dir = -1; dir <= 1; dir += 2) {
        vec3_t direction = {0, 0, 0};
        direction[axis] = static_cast<vec_t>(dir);
        vec4_t plane;
        CrossProduct(edge, direction, plane);
        // Both factors are unit vectors, so the length is the sine of the angle between them.
        // Below 0.5 the edge is within 30 degrees of the axis line, and the cross product is too
        // short to give a dependable normal.
        if (VectorNormalize(plane) < 0.5f) continue;
        plane[3] = DotProduct(w.p[j], plane);

        bool pointInFront = false;
        for (int l = 0; l < w.numpoints && !pointInFront; l++) {
          pointInFront = DotProduct(w.p[l], plane) - plane[3] > kClipEpsilon;
        }
        if (pointInFront) continue;
        if (EqualsSurfaceOrBorder(facet, plane)) continue;
        if (facet.numBorders == kMaxFacetBorders) {
          Log::Warn("too many bevels");
          continue;
        }

        int flipped;
        const int bevel = CM_FindPlane2(plane, &flipped);
        for (int k = 0; k < facet.numBorders; k++) {
          if (facet.borderPlanes[k] == bevel) Log::Warn("bevel plane already used");
        }
        facet.borderPlanes[facet.numBorders] = bevel;
        facet.borderInward[facet.numBorders] = static_cast<std::uint8_t>(flipped);

        // The bevel already sits in the slot at numBorders but is not counted yet. If clipping by
        // it leaves nothing of the winding, the slot is simply overwritten by the next candidate,
        // though the plane stays in the pool.
        winding_t clipped;
        CopyWinding(w, clipped);
        vec4_t inward;
        InwardPlane(facet, facet.numBorders, inward);
        if (!ClipWinding(clipped, inward, inward[3])) {
          CM::cmLog.Debug("CM_AddFacetBevels... invalid bevel");
          continue;
        }
        facet.numBorders++;
      }
    }
  }
}

}  // namespace

void CM_ResetPlanes() {
  pool.numPlanes = 0;
  pool.numFacets = 0;
  // Zero is a valid plane index, so the heads need -1 to mean empty. Without this reset a lookup
  // in the zero-initialized pool would follow plane 0, whose next link is also 0, in a circle.
  for (int& head : pool.hashHead) head = -1;
}

int CM_FindPlane(const vec3_t p1, const vec3_t p2, const vec3_t p3) {
  vec4_t plane;
  if (!PlaneFromPoints(plane, p1, p2, p3)) return -1;

  const int key = PlaneHashKey(plane[3]);
  // The neighbouring keys are searched too, because nearly equal distances can straddle a whole
  // number: 15.99 has key 15 and 16.01 has key 16.
  for (int h = key - 1; h <= key + 1; h++) {
    for (int i = pool.hashHead[Bucket(h)]; i != -1; i = pool.hashNext[i]) {
      const vec_t* candidate = pool.planes[i].plane;
      // Planes facing the other way are passed over, so the order of the three points matters
      // here, unlike in CM_FindPlane2. A candidate is then accepted by the distance of the points
      // from it, not by comparing normals.
      if (DotProduct(plane, candidate) < 0) continue;
      if (!NearPlane(p1, candidate) || !NearPlane(p2, candidate) || !NearPlane(p3, candidate)) {
        continue;
      }
      return i;
    }
  }
  return AddPlane(plane);
}

int CM_FindPlane2(const vec4_t plane, int* flipped) {
  const int key = PlaneHashKey(plane[3]);
  for (int h = key - 1; h <= key + 1; h++) {
    for (int i = pool.hashHead[Bucket(h)]; i != -1; i = pool.hashNext[i]) {
      if (CM_PlaneEqual(pool.planes[i], plane, flipped)) return i;
    }
  }
  *flipped = 0;
  return AddPlane(plane);
}

// Writes flipped only on a match; after a false result it keeps its earlier value, which is why
// CM_FindPlane2 sets it before adding a plane.
bool CM_PlaneEqual(const cmFacetPlane_t& p, const vec4_t plane, int* flipped) {
  auto equal = [&](const vec4_t other) {
    return std::fabs(p.plane[0] - other[0]) < kNormalEpsilon &&
           std::fabs(p.plane[1] - other[1]) < kNormalEpsilon &&
           std::fabs(p.plane[2] - other[2]) < kNormalEpsilon &&
           std::fabs(p.plane[3] - other[3]) < kDistEpsilon;
  };
  if (equal(plane)) {
    *flipped = 0;
    return true;
  }
  const vec4_t opposite = {-plane[0], -plane[1], -plane[2], -plane[3]};
  if (equal(opposite)) {
    *flipped = 1;
    return true;
  }
  return false;
}

int CM_PointOnPlaneSide(const vec3_t p, int planeNum) {
  if (planeNum == -1) return SIDE_ON;
  const vec_t* plane = pool.planes[planeNum].plane;
  const vec_t d = DotProduct(p, plane) - plane[3];
  if (d > kPlaneTriEpsilon) return SIDE_FRONT;
  if (d < -kPlaneTriEpsilon) return SIDE_BACK;
  return SIDE_ON;
}

int CM_EdgePlaneNum(int planeNum, const vec3_t a, const vec3_t b) {
  constexpr vec_t kEdgeOffset = 4;
  vec3_t up;
  // Raising a by 4 units along the surface normal gives a third point off the edge, so the plane
  // through all three is perpendicular to the surface. planeNum must be a real index, as -1 is not
  // handled.
  VectorMA(a, kEdgeOffset, pool.planes[planeNum].plane, up);
  return CM_FindPlane(a, b, up);
}

const cmFacetPlane_t& CM_PoolPlane(int planeNum) { return pool.planes[planeNum]; }

// Does not advance the facet count, so a second call before CM_KeepFacetIfValid hands out the same
// slot, zeroed again.
cmFacet_t& CM_NextFacet() {
  if (pool.numFacets == kMaxFacets) Bsp::Fail("MAX_FACETS");
  cmFacet_t& facet = pool.facets[pool.numFacets];
  facet = cmFacet_t{};
  return facet;
}

void CM_SetBorderInward(cmFacet_t& facet, const vec3_t* const* points, int numPoints) {
  for (int k = 0; k < facet.numBorders; k++) {
    int front = 0;
    int back = 0;
    for (int l = 0; l < numPoints; l++) {
      const int side = CM_PointOnPlaneSide(*points[l], facet.borderPlanes[k]);
      if (side == SIDE_FRONT) front++;
      if (side == SIDE_BACK) back++;
    }
    if (front && !back) {
      facet.borderInward[k] = 1;
    } else if (back && !front) {
      facet.borderInward[k] = 0;
    } else if (!front && !back) {
      // With each point on the plane, the border separates nothing. Marking it -1 makes
      // CM_ValidateFacet reject the facet before the index is used. A border that was already -1
      // ends here too, since its points all report SIDE_ON.
      facet.borderPlanes[k] = -1;
    } else {
      CM::cmLog.Warn("CM_SetBorderInward: mixed plane sides");
      facet.borderInward[k] = 0;
    }
  }
}

// Starts from a huge winding on the surface plane and cuts it with each inward border. The facet
// fails if nothing is left, or if the remainder is too large or too far out to be properly
// enclosed.
bool CM_ValidateFacet(const cmFacet_t& facet) {
  if (facet.surfacePlane == -1) return false;

  const vec_t* surface = pool.planes[facet.surfacePlane].plane;
  winding_t w;
  BaseWindingForPlane(surface, surface[3], w);
  for (int j = 0; j < facet.numBorders; j++) {
    if (facet.borderPlanes[j] == -1) return false;
    vec4_t plane;
    InwardPlane(facet, j, plane);
    if (!ClipWinding(w, plane, plane[3])) return false;
  }

  vec3_t mins;
  vec3_t maxs;
  WindingBounds(w, mins, maxs);
  for (int j = 0; j < 3; j++) {
    // A winding this large is missing a border.
    if (maxs[j] - mins[j] > kFacetSizeLimit) return false;
    if (mins[j] >= kFacetSizeLimit) return false;
    if (maxs[j] <= -kFacetSizeLimit) return false;
  }
  return true;
}

void CM_AddFacetBevels(cmFacet_t& facet) {
  const vec_t* surface = pool.planes[facet.surfacePlane].plane;
  winding_t w;
  BaseWindingForPlane(surface, surface[3], w);
  for (int j = 0; j < facet.numBorders; j++) {
    // The winding lies in the surface plane itself, so clipping by that plane would say nothing
    // about the outline.
    if (facet.borderPlanes[j] == facet.surfacePlane) continue;
    vec4_t plane;
    InwardPlane(facet, j, plane);
    if (!ClipWinding(w, plane, plane[3])) return;
  }

  vec3_t mins;
  vec3_t maxs;
  WindingBounds(w, mins, maxs);
  AddAxialBevels(facet, mins, maxs);
  AddEdgeBevels(facet, w);

  // The back face.
  if (facet.numBorders > kMaxFacetBorders - 1) Bsp::Fail("too many bevels");
  facet.borderPlanes[facet.numBorders] = facet.surfacePlane;
  // The extra border is the surface plane in its stored direction, not reversed. It is added after
  // the bevels and needs a slot of its own, so a facet the bevels have filled to the limit is
  // refused.
  facet.borderInward[facet.numBorders] = 1;
  facet.numBorders++;
}

// Works in place: the facet must be the one CM_NextFacet last returned, since raising the count is
// what keeps it. A rejected facet leaves its slot for the next one, while its planes remain in the
// pool.
void CM_KeepFacetIfValid(cmFacet_t& facet) {
  if (!CM_ValidateFacet(facet)) return;
  CM_AddFacetBevels(facet);
  pool.numFacets++;
}

cmFacetSet_t* CM_TakeFacetSet(const vec3_t mins, const vec3_t maxs) {
  auto* pc = CM_AllocArray<cmFacetSet_t>(1);
  for (int i = 0; i < 3; i++) {
    pc->bounds[0][i] = mins[i] - 1;
    pc->bounds[1][i] = maxs[i] + 1;
  }
  pc->numPlanes = pool.numPlanes;
  // Copies the planes in full, including those of rejected facets, so that the indices stored in
  // the facets stay correct.
  pc->planes = CM_AllocArray<cmFacetPlane_t>(pool.numPlanes);
  for (int i = 0; i < pool.numPlanes; i++) pc->planes[i] = pool.planes[i];
  pc->numFacets = pool.numFacets;
  pc->facets = CM_AllocArray<cmFacet_t>(pool.numFacets);
  for (int i = 0; i < pool.numFacets; i++) pc->facets[i] = pool.facets[i];
  return pc;
}
