/*
 * Projects a mark's outline onto the world and returns the pieces of surface it covers as small
 * polygons. RE_ProjectMark turns the outline and projection into a box and a set of inward-facing
 * planes, and the tree walk uses the box to gather candidate surfaces. MarkClip then feeds their
 * triangles one by one through every plane, and what survives is appended to the caller's point
 * and fragment buffers. Its two running totals are shared by all surfaces of one mark. The view
 * counter must be raised before the tree walk, because the walk uses it to recognise surfaces
 * already seen.
 */
#include "engine/renderer/frontend/marks/MarkFragments.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/MathBounds.h"
#include "engine/core/MathPlane.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

constexpr float kOnPlaneEpsilon = 0.5f;
// The box starts inside out, so the first point added sets both of its sides, provided its
// coordinates stay within this value.
constexpr float kBoundsStart = 99999;
// How far a mark reaches behind its first point and in front of it, along the projection.
constexpr float kMarkBehind = 20;
constexpr float kMarkInFront = 32;
// The facing a surface needs against the projection to be marked.
constexpr float kFaceFacing = -0.5f;
// The two triangles of a grid cell have separate limits: at a facing of -0.07 the second is marked
// and the first is not.
constexpr float kGridFirstFacing = -0.1f;
constexpr float kGridSecondFacing = -0.05f;

// The values index the counts array in R_ClipPolygonToPlane, so they must stay 0 to 2.
enum PointSide : uint8_t { kFront, kBack, kOn };

// Exact, unlike VectorNormalize: the 0.5 on-plane band is measured in whole units.
void Normalise(vec3_t v) {
  const float length = std::sqrt(DotProduct(v, v));
  // A zero vector stays zero instead of being divided by zero; the callers rely on what a zero
  // normal then does.
  if (length > 0) VectorScale(v, 1 / length, v);
}

bool RefusesMarks(const shader_t* shader) {
  return shader != nullptr && ((shader->surfaceFlags & (kSurfaceNoImpact | kSurfaceNoMarks)) != 0 ||
                               (shader->contentFlags & kContentsFog) != 0);
}

// A cheap test before clipping. A face must have its plane cross the box and be turned at least 60
// degrees' cosine, 0.5, against the projection; grids and soups pass here because they have no
// single plane to test.
bool Markable(const bspSurface_t& surface, const vec3_t mins, const vec3_t maxs, const vec3_t dir) {
  if (RefusesMarks(surface.shader)) return false;
  switch (*surface.data) {
    case SF_FACE: {
      const auto& face = *reinterpret_cast<const srfTriangles_t*>(surface.data);
      const int side = BoxOnPlaneSide(mins, maxs, face.plane);
      return side != kSideFront && side != kSideBack &&
             DotProduct(face.plane.normal, dir) <= kFaceFacing;
    }
    case SF_GRID:
    case SF_TRIANGLES:
      return true;
    default:
      return false;
  }
}

// Every triangle of the list against the planes; false once the fragment capacity is reached.
struct MarkClip {
  int numPlanes;
  const vec3_t* normals;
  const float* dists;
  int maxPoints;
  vec3_t* pointBuffer;
  int maxFragments;
  markFragmentSpan_t* fragmentBuffer;
  int points = 0;
  int fragments = 0;

  // The capacity is tested only after a fragment may have been written, so maxFragments must be at
  // least 1 on entry. A triangle dropped because the points are full does not stop the walk: a
  // later, smaller one may still fit.
  bool Triangle(const vec3_t a, const vec3_t b, const vec3_t c) {
    const vec3_t triangle[3] = {{a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}};
    R_ClipMarkTriangle(triangle, numPlanes, normals, dists, maxPoints, pointBuffer, fragmentBuffer,
                       points, fragments);
    return fragments < maxFragments;
  }

  bool Triangles(const srfTriangles_t& surface) {
    for (int i = 0; i < surface.numTriangles; ++i) {
      const int32_t* t = surface.triangles[i];
      if (!Triangle(surface.verts[t[0]].xyz, surface.verts[t[1]].xyz, surface.verts[t[2]].xyz)) {
        return false;
      }
    }
    return true;
  }

  // Splits each cell into two triangles along the same diagonal. One that fails its facing test is
  // skipped, while false from Triangle ends the whole walk. A degenerate triangle has facing 0 and
  // is skipped too.
  bool Grid(const srfGrid_t& grid, const vec3_t dir) {
    for (int j = 0; j + 1 < grid.height; ++j) {
      for (int k = 0; k + 1 < grid.width; ++k) {
        const srfVert_t* row = grid.verts + j * grid.width;
        const srfVert_t* next = row + grid.width;
        if (Facing(row[k].xyz, next[k].xyz, row[k + 1].xyz, dir) < kGridFirstFacing &&
            !Triangle(row[k].xyz, next[k].xyz, row[k + 1].xyz)) {
          return false;
        }
        if (Facing(row[k + 1].xyz, next[k].xyz, next[k + 1].xyz, dir) < kGridSecondFacing &&
            !Triangle(row[k + 1].xyz, next[k].xyz, next[k + 1].xyz)) {
          return false;
        }
      }
    }
    return true;
  }

  static float Facing(const vec3_t a, const vec3_t b, const vec3_t c, const vec3_t dir) {
    vec3_t ab, cb, normal;
    VectorSubtract(a, b, ab);
    VectorSubtract(c, b, cb);
    CrossProduct(ab, cb, normal);
    Normalise(normal);
    return DotProduct(normal, dir);
  }
};

}  // namespace

// Keeps the part in front of the plane. A polygon with no point more than 0.5 in front is dropped
// entirely, so distances 0.4, 0.3 and -0.2 leave nothing. Running out of room also yields an empty
// result, never a partial one.
void R_ClipPolygonToPlane(int numPoints, const vec3_t* points, int& outPoints, vec3_t* out,
                          const vec3_t normal, float dist) {
  // The caller may pass the same variable as numPoints and outPoints; this works because numPoints
  // is a copy.
  outPoints = 0;
  if (numPoints >= kMaxMarkPolygon - 2) return;
  float dists[kMaxMarkPolygon];
  PointSide sides[kMaxMarkPolygon];
  int counts[3] = {};
  for (int i = 0; i < numPoints; ++i) {
    dists[i] = DotProduct(normal, points[i]) - dist;
    sides[i] = dists[i] > kOnPlaneEpsilon ? kFront : dists[i] < -kOnPlaneEpsilon ? kBack : kOn;
    ++counts[sides[i]];
  }
  if (counts[kFront] == 0) return;
  if (counts[kBack] == 0) {
    std::memcpy(out, points, sizeof(vec3_t) * std::size_t(numPoints));
    outPoints = numPoints;
    return;
  }
  int count = 0;
  for (int i = 0; i < numPoints; ++i) {
    const int next = (i + 1) % numPoints;
    if (sides[i] != kBack) {
      if (count == kMaxMarkPolygon) return;
      VectorCopy(points[i], out[count++]);
    }
    // A point on the plane was already copied and serves as the cut itself, so only an edge from
    // front to back or back to front gets a new point.
    if (sides[i] == kOn || sides[next] == kOn || sides[i] == sides[next]) continue;
    if (count == kMaxMarkPolygon) return;
    // Distances 3 and -1 give 3 / 4, three quarters of the way to the next point. The two lie on
    // opposite sides beyond the 0.5 band, so the divisor cannot be near zero.
    const float fraction = dists[i] / (dists[i] - dists[next]);
    for (int axis = 0; axis < 3; ++axis) {
      out[count][axis] = points[i][axis] + (points[next][axis] - points[i][axis]) * fraction;
    }
    ++count;
  }
  outPoints = count;
}

void R_ClipMarkTriangle(const vec3_t* triangle, int numPlanes, const vec3_t* normals,
                        const float* dists, int maxPoints, vec3_t* pointBuffer,
                        markFragmentSpan_t* fragmentBuffer, int& returnedPoints,
                        int& returnedFragments) {
  vec3_t polygons[2][kMaxMarkPolygon];
  std::memcpy(polygons[0], triangle, sizeof(vec3_t) * 3);
  int count = 3;
  int current = 0;
  for (int i = 0; i < numPlanes; ++i) {
    R_ClipPolygonToPlane(count, polygons[current], count, polygons[current ^ 1], normals[i],
                         dists[i]);
    // The two buffers swap roles after each plane, so the latest result is always in
    // polygons[current].
    current ^= 1;
    if (count == 0) return;
  }
  // A fragment is stored whole or not at all; the 64-bit sum cannot overflow.
  if (int64_t(returnedPoints) + count > maxPoints) return;
  fragmentBuffer[returnedFragments] = {returnedPoints, count};
  std::memcpy(pointBuffer + returnedPoints, polygons[current], sizeof(vec3_t) * std::size_t(count));
  returnedPoints += count;
  ++returnedFragments;
}

void R_CollectMarkSurfaces(const bspNode_t* node, const vec3_t mins, const vec3_t maxs,
                           bspSurface_t** list, int& count, const vec3_t dir) {
  const world_t& world = *rendererGlobals.world;
  // Contents of -1 mark an inner node. Only a box that straddles the plane needs recursion, for
  // the front child; the loop carries on with the other.
  while (node->contents == -1) {
    const int side = BoxOnPlaneSide(mins, maxs, *node->plane);
    if (side == kSideFront) {
      node = node->children[0];
    } else if (side == kSideBack) {
      node = node->children[1];
    } else {
      R_CollectMarkSurfaces(node->children[0], mins, maxs, list, count, dir);
      node = node->children[1];
    }
  }
  const int stamp = rendererGlobals.viewCount;
  for (int i = 0; i < node->numMarkSurfaces && count < kMaxMarkSurfaces; ++i) {
    bspSurface_t& surface = world.surfaces[world.markSurfaces[node->firstMarkSurface + i]];
    if (surface.viewCount == stamp) continue;
    // A surface can be listed in several leaves. Stamping it before the test means that a rejected
    // one is not tested again either.
    surface.viewCount = stamp;
    if (Markable(surface, mins, maxs, dir)) list[count++] = &surface;
  }
}

int RE_ProjectMark(int numPoints, const vec3_t* points, const vec3_t projection, int maxPoints,
                   vec3_t* pointBuffer, int maxFragments, markFragmentSpan_t* fragmentBuffer) {
  if (rendererGlobals.world == nullptr || numPoints < 1 || maxFragments < 1) return 0;
  // Makes every earlier stamp stale, so surfaces seen by the previous mark or view can be
  // collected again.
  ++rendererGlobals.viewCount;

  vec3_t dir;
  VectorCopy(projection, dir);
  Normalise(dir);

  vec3_t mins = {kBoundsStart, kBoundsStart, kBoundsStart};
  vec3_t maxs = {-kBoundsStart, -kBoundsStart, -kBoundsStart};
  for (int i = 0; i < numPoints; ++i) {
    vec3_t reach;
    AddPointToBounds(points[i], mins, maxs);
    VectorAdd(points[i], projection, reach);
    AddPointToBounds(reach, mins, maxs);
    VectorMA(points[i], -kMarkBehind, dir, reach);
    AddPointToBounds(reach, mins, maxs);
  }

  const int outline = std::min(numPoints, kMaxMarkOutline);
  vec3_t normals[kMaxMarkPlanes];
  float dists[kMaxMarkPlanes];
  for (int i = 0; i < outline; ++i) {
    vec3_t edge;
    VectorSubtract(points[i], points[(i + 1) % outline], edge);
    // The front must be the inside, which fixes the winding. With projection (0, 0, -1), an edge
    // from (0, 0, 0) to (10, 0, 0) gives normal (0, -1, 0), so the rest of the outline must lie
    // towards negative y. Repeated neighbouring points give a zero normal, which puts every point
    // on the plane, and the mark gets no fragments.
    CrossProduct(edge, projection, normals[i]);
    Normalise(normals[i]);
    dists[i] = DotProduct(normals[i], points[i]);
  }
  VectorCopy(dir, normals[outline]);
  // If the first point lies at 100 along the direction, this plane keeps what is at 68 or more and
  // the next one what is at 120 or less.
  dists[outline] = DotProduct(dir, points[0]) - kMarkInFront;
  VectorNegate(dir, normals[outline + 1]);
  dists[outline + 1] = -DotProduct(dir, points[0]) - kMarkBehind;

  bspSurface_t* surfaces[kMaxMarkSurfaces];
  int numSurfaces = 0;
  R_CollectMarkSurfaces(rendererGlobals.world->nodes, mins, maxs, surfaces, numSurfaces, dir);

  MarkClip clip{outline + 2, normals, dists, maxPoints, pointBuffer, maxFragments, fragmentBuffer};
  // Soups are clipped without any facing test, so triangles turned away from the projection are
  // marked as well.
  const bool onSoups = r_noMarksOnTrisurfs != nullptr && r_noMarksOnTrisurfs->integer == 0;
  for (int i = 0; i < numSurfaces; ++i) {
    const surfaceType_t* data = surfaces[i]->data;
    bool more = true;
    switch (*data) {
      case SF_FACE: {
        const auto& face = *reinterpret_cast<const srfTriangles_t*>(data);
        if (DotProduct(face.plane.normal, dir) <= kFaceFacing) more = clip.Triangles(face);
        break;
      }
      case SF_GRID:
        more = clip.Grid(*reinterpret_cast<const srfGrid_t*>(data), dir);
        break;
      case SF_TRIANGLES:
        if (onSoups) more = clip.Triangles(*reinterpret_cast<const srfTriangles_t*>(data));
        break;
      default:
        break;
    }
    if (!more) break;
  }
  return clip.fragments;
}
