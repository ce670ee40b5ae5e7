/*
 * Sets up a view's projection and frustum, and tests bounds against that frustum.
 * R_SetupViewProjection and R_SetupViewFrustum write to rendererGlobals.viewParms; the culling
 * functions read the planes from there and R_ProjectedSize the matrix, so the setup has to come
 * first for each view. Tests on local bounds and spheres first go to world space through
 * rendererGlobals.orientation, which must already describe the entity at hand. The clip and window
 * transforms and the functions that derive planes and corners from a matrix work on their
 * arguments alone.
 */
#include "engine/renderer/frontend/culling/ViewGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/core/MathBounds.h"
#include "engine/core/MathVector.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// No world model: the far plane of views that show only entities.
constexpr float kNoWorldFarDistance = 2048;
// The side planes and the near plane; the far plane is the material system's.
constexpr int kCullPlanes = 5;

// Dividing by 360 halves the angle and converts it to radians in one step: 90 degrees gives pi /
// 4.
float HalfAngle(float degrees) { return float(double(degrees) * std::numbers::pi / 360.0); }

// The sign bits are derived from the normal, so this has to run again after any change to it.
void FinishPlane(plane_t& plane) {
  plane.type = PLANE_NON_AXIAL;
  SetPlaneSignbits(plane);
}

float FarDistanceOfVisibleBounds(const viewParameters_t& view) {
  const vec3_t* bounds = view.visibleBounds;
  float farthest = 0;
  for (int corner = 0; corner < 8; ++corner) {
    // The three bits of the corner number pick the minimum or maximum on x, y and z: corner 5,
    // binary 101, takes maximum x, minimum y and maximum z. Squared distances are compared, so one
    // square root at the end is enough.
    vec3_t point = {bounds[corner & 1][0], bounds[(corner >> 1) & 1][1],
                    bounds[(corner >> 2) & 1][2]};
    vec3_t delta;
    VectorSubtract(point, view.camera.origin, delta);
    farthest = std::max(farthest, VectorLengthSquared(delta));
  }
  return std::sqrt(farthest);
}

// The perspective matrix with its far plane at infinity. A point on the near plane, z = -zNear,
// gets clip z = -zNear and w = zNear, so its depth is -1; with growing distance the depth
// approaches 1 without reaching it.
void InfiniteProjection(matrix_t m, float fovX, float fovY, float zNear) {
  std::fill(m, m + 16, 0.0f);
  m[0] = 1 / std::tan(HalfAngle(fovX));
  m[5] = 1 / std::tan(HalfAngle(fovY));
  m[10] = -1;
  m[11] = -1;
  m[14] = -2 * zNear;
}

// The nearest whole number a float converts to without leaving int's range; NaN gives 0.
float TruncateToPixel(float value) {
  // Only NaN differs from itself. It has to be caught here, as the clamp would let it through to
  // an undefined conversion to int.
  if (!(value == value)) return 0;
  constexpr float kLimit = 2147483520.0f;  // the largest float below 2^31
  return float(int(std::clamp(value, -kLimit, kLimit)));
}

// Frustum plane from a clip-matrix row combination: normal (a, b, c), distance -d.
void PlaneFromRows(const matrix_t m, int row, float sign, plane_t& plane) {
  vec4_t p;
  // Row 3 is clip w, so the plane's inner side is where w + sign * row is not negative. Row 0 with
  // sign 1 gives x >= -w, the left edge.
  for (int i = 0; i < 4; ++i) p[i] = m[i * 4 + 3] + sign * m[i * 4 + row];
  VectorCopy(p, plane.normal);
  plane.dist = -p[3];
  float length = VectorLength(plane.normal);
  // Normal and distance are divided by the same length, which leaves the plane where it was. A
  // zero normal is kept as it is, to avoid dividing by zero.
  if (length != 0) {
    VectorScale(plane.normal, 1 / length, plane.normal);
    plane.dist /= length;
  }
  FinishPlane(plane);
}

// Planes 0 and 1 face each other, as do 2 and 3. The pairs 0-3, 1-3, 1-2 and 0-2 go round the
// rectangle, so neighbouring corners share a side plane.
void CalcCorners(const vec4_t frustum[kFrustumPlanes], int depthPlane, vec3_t corners[4]) {
  PlanesGetIntersectionPoint(frustum[0], frustum[3], frustum[depthPlane], corners[0]);
  PlanesGetIntersectionPoint(frustum[1], frustum[3], frustum[depthPlane], corners[1]);
  PlanesGetIntersectionPoint(frustum[1], frustum[2], frustum[depthPlane], corners[2]);
  PlanesGetIntersectionPoint(frustum[0], frustum[2], frustum[depthPlane], corners[3]);
}

}  // namespace

// The steps depend on each other: the visible bounds must be final before the far distance is
// measured from them, and both distances before the matrix is built.
void R_SetupViewProjection(bool infinite) {
  viewParameters_t& view = rendererGlobals.viewParms;
  // The material system draws the whole world, seen or not.
  if (materialCollection.drawsWorld) {
    VectorCopy(materialCollection.worldBounds[0], view.visibleBounds[0]);
    VectorCopy(materialCollection.worldBounds[1], view.visibleBounds[1]);
  }
  float farDistance = (rendererGlobals.refdef.flags & RDF_NOWORLDMODEL) != 0
                          ? kNoWorldFarDistance
                          : FarDistanceOfVisibleBounds(view);
  // A portal view keeps the near distance its parent worked out.
  if (view.recursionDepth == 0) view.nearDistance = r_znear->value;
  // A nonzero r_zfar can only move the far plane outwards: with the farthest corner at 3000, a
  // setting of 4096 gives 4096 and one of 1000 still gives 3000. An infinite view without the
  // setting records 0.
  if (r_zfar->value != 0) {
    farDistance = std::max(farDistance, r_zfar->value);
  } else if (infinite) {
    farDistance = 0;
  }
  view.farDistance = farDistance;

  if (infinite || farDistance <= 0) {
    InfiniteProjection(view.projectionMatrix, view.fovX, view.fovY, view.nearDistance);
  } else {
    MatrixPerspectiveProjection(view.projectionMatrix, view.fovX, view.fovY, view.nearDistance,
                                farDistance);
  }
  // Only the outermost view saves its matrix, so the portal views inside it don't overwrite it.
  if (view.recursionDepth == 0) MatrixCopy(view.projectionMatrix, view.savedProjectionMatrix);
}

void R_SetupViewFrustum() {
  viewParameters_t& view = rendererGlobals.viewParms;
  const orientationr_t& camera = view.camera;
  plane_t* frustum = view.frustumSets[0];

  // The normals point into the view: each is forward times the sine, plus or minus a side axis
  // times the cosine. At 90 degrees both factors are about 0.707, and a point straight ahead lies
  // in front of all four planes.
  float s = std::sin(HalfAngle(view.fovX));
  float c = std::cos(HalfAngle(view.fovX));
  VectorScale(camera.axis[0], s, frustum[0].normal);
  VectorMA(frustum[0].normal, c, camera.axis[1], frustum[0].normal);
  VectorScale(camera.axis[0], s, frustum[1].normal);
  VectorMA(frustum[1].normal, -c, camera.axis[1], frustum[1].normal);

  s = std::sin(HalfAngle(view.fovY));
  c = std::cos(HalfAngle(view.fovY));
  VectorScale(camera.axis[0], s, frustum[2].normal);
  VectorMA(frustum[2].normal, c, camera.axis[2], frustum[2].normal);
  VectorScale(camera.axis[0], s, frustum[3].normal);
  VectorMA(frustum[3].normal, -c, camera.axis[2], frustum[3].normal);

  for (int i = 0; i < 4; ++i) {
    // The four side planes meet at the camera, so its origin gives each one's distance.
    frustum[i].dist = DotProduct(camera.origin, frustum[i].normal);
    FinishPlane(frustum[i]);
  }
  vec3_t nearPoint;
  VectorMA(camera.origin, r_znear->value, camera.axis[0], nearPoint);
  R_SetPlane(frustum[4], camera.axis[0], DotProduct(nearPoint, camera.axis[0]));
}

void R_SetPlane(plane_t& plane, const vec3_t normal, float dist) {
  VectorCopy(normal, plane.normal);
  plane.dist = dist;
  FinishPlane(plane);
}

void R_RotateEntityForView(const frameEntity_t& entity, const matrix_t viewMatrix,
                           const vec3_t viewOrigin, orientationr_t& orientation) {
  VectorCopy(entity.e.origin, orientation.origin);
  for (int i = 0; i < 3; ++i) VectorCopy(entity.e.axis[i], orientation.axis[i]);
  // The transform takes model space to world space, its inverse goes back, and the view matrix
  // times the transform takes model space straight to eye space. The order of the three calls
  // follows from that.
  MatrixFromAxesAndOrigin(orientation.transformMatrix, orientation.axis, orientation.origin);
  MatrixRigidInverse(orientation.transformMatrix, orientation.viewMatrix);
  MatrixMultiply(viewMatrix, orientation.transformMatrix, orientation.modelViewMatrix);

  vec3_t delta;
  VectorSubtract(viewOrigin, orientation.origin, delta);
  // Takes the scale of the axes out of the dot products below. With axes of length 2 and the
  // viewer 10 units along one, the product is 20 and the factor 0.5 brings it back to 10. The
  // first axis stands for all three, and a zero length gives 0 instead of a division by zero.
  float axisLength = 1;
  if (entity.e.scaledAxes != 0) {
    float length = VectorLength(entity.e.axis[0]);
    axisLength = length != 0 ? 1 / length : 0;
  }
  for (int i = 0; i < 3; ++i)
    orientation.viewOrigin[i] = DotProduct(delta, orientation.axis[i]) * axisLength;
}

void R_RotateEntityForViewParms(const frameEntity_t& entity, const viewParameters_t& view,
                                orientationr_t& orientation) {
  R_RotateEntityForView(entity, view.worldOrientation.viewMatrix, view.camera.origin, orientation);
}

// Uses the current orientation, which must have been set for this same entity.
void R_EntityWorldBounds(frameEntity_t& entity) {
  MatrixTransformBounds(rendererGlobals.orientation.transformMatrix, entity.localBounds[0],
                        entity.localBounds[1], entity.worldBounds[0], entity.worldBounds[1]);
}

cullResult_t R_CullBoxPlanes(const vec3_t bounds[2]) {
  bool clipped = false;
  for (int i = 0; i < kCullPlanes; ++i) {
    int side = BoxOnPlaneSide(bounds[0], bounds[1], rendererGlobals.viewParms.frustumSets[0][i]);
    // Being wholly behind one plane settles it. A box outside the frustum but not wholly behind
    // any single plane is reported as clipped, so the test errs towards drawing.
    if (side == kSideBack) return CULL_OUT;
    if (side == (kSideFront | kSideBack)) clipped = true;
  }
  return clipped ? CULL_CLIP : CULL_IN;
}

cullResult_t R_CullWorldBox(const vec3_t bounds[2]) {
  // With culling off the answer is clipped rather than inside, so nothing is rejected and nothing
  // is claimed to be fully in view.
  if (r_nocull->integer != 0) return CULL_CLIP;
  return R_CullBoxPlanes(bounds);
}

// The world box encloses the transformed local box and can be larger than it, so a rotated entity
// may pass although it lies just outside.
cullResult_t R_CullLocalBounds(const vec3_t bounds[2]) {
  vec3_t worldBounds[2];
  MatrixTransformBounds(rendererGlobals.orientation.transformMatrix, bounds[0], bounds[1],
                        worldBounds[0], worldBounds[1]);
  return R_CullWorldBox(worldBounds);
}

cullResult_t R_CullLocalSphere(const vec3_t centre, float radius) {
  vec3_t worldCentre;
  MatrixTransformPoint(rendererGlobals.orientation.transformMatrix, centre, worldCentre);
  if (r_nocull->integer != 0) return CULL_CLIP;
  bool clipped = false;
  for (int i = 0; i < kCullPlanes; ++i) {
    const plane_t& plane = rendererGlobals.viewParms.frustumSets[0][i];
    // Signed distance of the centre from the plane. With radius 8, -9 is out, anything from -8 to
    // 8 is clipped, and 9 is inside this plane. The radius is not transformed, so it must be in
    // world units.
    float distance = DotProduct(worldCentre, plane.normal) - plane.dist;
    if (distance < -radius) return CULL_OUT;
    if (distance <= radius) clipped = true;
  }
  return clipped ? CULL_CLIP : CULL_IN;
}

// Number 0 means no fog, so the search starts at 1 and a world with fewer than two entries has
// none. The first overlapping volume wins, and boxes that merely touch do not overlap.
int R_FogNumForBounds(const vec3_t bounds[2]) {
  const world_t* world = rendererGlobals.world;
  if ((rendererGlobals.refdef.flags & RDF_NOWORLDMODEL) != 0 || world == nullptr ||
      world->numFogs < 2) {
    return 0;
  }
  for (int fogNum = 1; fogNum < world->numFogs; ++fogNum) {
    const bspFog_t& fog = world->fogs[fogNum];
    bool overlaps = true;
    for (int axis = 0; axis < 3; ++axis) {
      overlaps = overlaps && bounds[0][axis] < fog.bounds[1][axis] &&
                 bounds[1][axis] > fog.bounds[0][axis];
    }
    if (overlaps) return fogNum;
  }
  return 0;
}

float R_ProjectedSize(const vec3_t point, float radius) {
  const viewParameters_t& view = rendererGlobals.viewParms;
  vec3_t delta;
  VectorSubtract(point, view.camera.origin, delta);
  float distance = DotProduct(delta, view.camera.axis[0]);
  // At or behind the camera there is no meaningful projection, and the division below would fail
  // or change sign.
  if (distance <= 0) return 0;
  const float* p = view.projectionMatrix;
  float r = std::fabs(radius);
  // Projects a point r above the view axis at this distance and returns its height in clip space
  // after the division by w. With a vertical field of view of 90 degrees, radius 10 at distance
  // 100 gives 0.1; the result is capped at 1.
  float size = (p[13] + r * p[5] - distance * p[9]) / (p[15] + r * p[7] - distance * p[11]);
  return std::min(size, 1.0f);
}

void R_TransformModelToClip(const vec3_t point, const matrix_t modelView, const matrix_t projection,
                            vec4_t eye, vec4_t clip) {
  // The fourth component of 1 makes the translation in the matrix apply.
  const vec4_t from = {point[0], point[1], point[2], 1};
  MatrixTransformVec4(modelView, from, eye);
  MatrixTransformVec4(projection, eye, clip);
}

void R_TransformClipToWindow(const vec4_t clip, const viewParameters_t& view, vec4_t normalized,
                             vec4_t window) {
  normalized[0] = clip[0] / clip[3];
  normalized[1] = clip[1] / clip[3];
  // Maps depth from -1..1 to 0..1, the same as halving 1 + z / w.
  normalized[2] = (clip[3] + clip[2]) * 0.5f / clip[3];
  // The added 0.5 rounds to the nearest pixel for positive values: a viewport 640 wide at x = 0
  // puts the centre at 320.5, which truncates to 320.
  window[0] = TruncateToPixel(float(view.viewportX) +
                              float(view.viewportWidth) * 0.5f * (1 + normalized[0]) + 0.5f);
  window[1] = TruncateToPixel(float(view.viewportY) +
                              float(view.viewportHeight) * 0.5f * (1 + normalized[1]) + 0.5f);
  window[2] = normalized[2];
  window[3] = 1;
}

// The order is left, right, bottom, top, near, far. CalcCorners relies on it for planes given as
// vectors, taking 0 to 3 as the sides, 4 as near and 5 as far.
void R_SetupFrustumFromMatrix(const matrix_t clip, plane_t frustum[kFrustumPlanes]) {
  PlaneFromRows(clip, 0, 1, frustum[0]);
  PlaneFromRows(clip, 0, -1, frustum[1]);
  PlaneFromRows(clip, 1, 1, frustum[2]);
  PlaneFromRows(clip, 1, -1, frustum[3]);
  PlaneFromRows(clip, 2, 1, frustum[4]);
  PlaneFromRows(clip, 2, -1, frustum[5]);
}

void R_CalcFrustumNearCorners(const vec4_t frustum[kFrustumPlanes], vec3_t corners[4]) {
  CalcCorners(frustum, 4, corners);
}

// Needs a finite far plane: with the matrix of InfiniteProjection, rows 3 and 2 cancel out and
// plane 5 gets a zero normal, which has no corners to find.
void R_CalcFrustumFarCorners(const vec4_t frustum[kFrustumPlanes], vec3_t corners[4]) {
  CalcCorners(frustum, 5, corners);
}
