/*
 * Derives a light's volume from its origin, rotation, radius and projection vectors, and tests
 * boxes against it. The setup steps feed each other through the light record: the view step writes
 * the transform and world position, the projection step a projective light's local planes, and the
 * local bounds step the box and bounding radius. World bounds, world planes and shadow level read
 * those results, so they must come later. Omni and directional lights are boxes of the light's
 * radius, while projective lights are frustums spanned by right, up and target vectors.
 */
#include "engine/renderer/frontend/lights/LightVolume.h"

#include <algorithm>
#include <cmath>

#include "engine/core/MathBounds.h"
#include "engine/core/MathMatrix.h"
#include "engine/core/MathQuaternion.h"
#include "engine/core/System.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr float kDirectionalDistance = 10000;
constexpr int kShadowLodLevels = 5;
constexpr float kMaxShadowLodScale = 20;
constexpr int kAllCubeSides = 63;
constexpr int kCubeSides = 6;
constexpr int kPyramidPlanes = 5;
constexpr float kCubeNear = 1;
// Pitch and yaw of the shadow cube's faces: +x, -x, +y, -y, +z, -z.
constexpr float kCubeSideAngles[kCubeSides][2] = {{0, 0},   {0, 180}, {0, 90},
                                                  {0, 270}, {-90, 0}, {90, 0}};

// Normalizes a copy of the plane, with its distance in the fourth component, and stores it as type
// 3, the kind not aligned to an axis. The sign bits depend on the final normal, so they are set
// last.
void SetLightPlane(plane_t& plane, const vec4_t p) {
  vec4_t normalized = {p[0], p[1], p[2], p[3]};
  PlaneNormalize(normalized);
  VectorCopy(normalized, plane.normal);
  plane.dist = normalized[3];
  plane.type = 3;
  SetPlaneSignbits(plane);
}

// A projective light's frustum as coordinates along right, up and target: a = b = +-c on its
// sides, c from near to far.
struct ProjectiveBasis {
  vec3_t rows[3];  // light space to (a, b, c)
  float nearC, farC;
};

// An omni light's cube faces reach from 1 unit to its bounding radius: within 1 they have no
// depth range to project.
bool HasShadowCube(const trRefLight_t& light) { return light.sphereRadius > kCubeNear; }

bool NonZero(const vec3_t v) { return VectorLengthSquared(v) != 0; }

// Inverts the matrix of right, up and target by cross products, so that a point right * a + up * b
// + target * c yields (a, b, c). With right (2, 0, 0), up (0, 2, 0) and target (0, 0, 4) the
// determinant is 16 and the rows become (0.5, 0, 0), (0, 0.5, 0) and (0, 0, 0.25).
ProjectiveBasis BasisOf(const trRefLight_t& light) {
  ProjectiveBasis basis{};
  const float* r = light.projRight;
  const float* u = light.projUp;
  const float* t = light.projTarget;
  CrossProduct(u, t, basis.rows[0]);
  CrossProduct(t, r, basis.rows[1]);
  CrossProduct(r, u, basis.rows[2]);
  const float det = DotProduct(r, basis.rows[0]);
  // A flat frustum has no inside: every point maps to 0 and the planes reject everything.
  const float inverse = det != 0 ? 1 / det : 0;
  for (vec3_t& row : basis.rows) VectorScale(row, inverse, row);
  // A zero start vector puts the near end at the apex, and a zero end vector puts the far end at
  // the target itself, where c is 1.
  basis.nearC = NonZero(light.projStart) ? DotProduct(basis.rows[2], light.projStart) : 0;
  basis.farC = NonZero(light.projEnd) ? DotProduct(basis.rows[2], light.projEnd) : 1;
  // Keeps the range from being empty or reversed, since SetupProjectiveLight divides by its
  // length.
  if (!(basis.farC > basis.nearC)) basis.farC = basis.nearC + 1;
  return basis;
}

void SetupProjectiveLight(trRefLight_t& light) {
  const ProjectiveBasis basis = BasisOf(light);
  const float depth = 1 / (basis.farC - basis.nearC);
  // (a, b, c) to s = (a / c + 1) / 2 and t = (b / c + 1) / 2 over w = c, and the falloff z.
  const matrix_t texture = {
      0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0.5f, 0.5f, depth, 1, 0, 0, -basis.nearC * depth, 0};
  matrix_t toBasis;
  const vec3_t origin = {0, 0, 0};
  MatrixFromAxesAndOrigin(toBasis, basis.rows, origin);
  // The rows were written as columns: transpose into place.
  matrix_t rows;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) rows[i * 4 + j] = toBasis[j * 4 + i];
  }
  // The rows are applied first and the texture matrix second: a light-space point becomes (a, b,
  // c), then texture coordinates. The falloff z before the divide by w is 0 at the near end and 1
  // at the far end.
  MatrixMultiply(texture, rows, light.projectionMatrix);

  const float* a = basis.rows[0];
  const float* b = basis.rows[1];
  const float* c = basis.rows[2];
  // Each plane is a sum of basis rows, because a and c are themselves dot products with the point:
  // a >= -c is the same as (c row + a row) * point >= 0.
  for (int k = 0; k < 3; ++k) {
    light.localFrustum[0][k] = c[k] + a[k];  // left: a >= -c
    light.localFrustum[1][k] = c[k] - a[k];  // right: a <= c
    light.localFrustum[2][k] = c[k] + b[k];  // bottom
    light.localFrustum[3][k] = c[k] - b[k];  // top
    light.localFrustum[4][k] = c[k];         // near: c >= near
    light.localFrustum[5][k] = -c[k];        // far: c <= far
  }
  // The four sides pass through the apex, which is the light-space origin, so their distance is 0.
  // The far plane's normal is turned round, and its distance changes sign with it.
  for (int i = 0; i < 4; ++i) light.localFrustum[i][3] = 0;
  light.localFrustum[4][3] = basis.nearC;
  light.localFrustum[5][3] = -basis.farC;
  for (vec4_t& plane : light.localFrustum) PlaneNormalize(plane);

  vec3_t span;
  VectorSubtract(light.projEnd, light.projStart, span);
  light.falloffLength = VectorLength(span);
}

// Light-space corners at depth c along the target, around the face.
void CornersAt(const trRefLight_t& light, float c, vec3_t corners[4]) {
  const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 4; ++i) {
    VectorCopy(light.projTarget, corners[i]);
    VectorMA(corners[i], signs[i][0], light.projRight, corners[i]);
    VectorMA(corners[i], signs[i][1], light.projUp, corners[i]);
    // Scaling the whole corner moves it along its edge from the apex: c = 0.5 gives a face halfway
    // to the target and half as wide, c = 0 puts the four corners on the apex.
    VectorScale(corners[i], c, corners[i]);
  }
}

void LocalCorners(const trRefLight_t& light, vec3_t nearCorners[4], vec3_t farCorners[4]) {
  const ProjectiveBasis basis = BasisOf(light);
  CornersAt(light, basis.nearC, nearCorners);
  CornersAt(light, basis.farC, farCorners);
}

}  // namespace

void R_RotateLightForViewParms(const trRefLight_t& light, const viewParameters_t& view,
                               orientationr_t& orientation) {
  VectorCopy(light.origin, orientation.origin);
  QuatToAxis(light.rotation, orientation.axis);
  MatrixFromAxesAndOrigin(orientation.transformMatrix, orientation.axis, orientation.origin);
  MatrixRigidInverse(orientation.transformMatrix, orientation.viewMatrix);
  // The light's transform acts first and takes light space to the world; the view matrix then
  // takes that to eye space.
  MatrixMultiply(view.worldOrientation.viewMatrix, orientation.transformMatrix,
                 orientation.modelViewMatrix);
  vec3_t delta;
  VectorSubtract(view.camera.origin, orientation.origin, delta);
  // The view's position in light space: the offset from the light, measured along each of its
  // axes.
  for (int k = 0; k < 3; ++k) orientation.viewOrigin[k] = DotProduct(delta, orientation.axis[k]);
}

// Must run before the steps that use the light's transform or world position. An omni or
// projective light sits at its center offset, carried into the world by the transform.
void R_SetupLightView(trRefLight_t& light) {
  orientationr_t orientation;
  R_RotateLightForViewParms(light, rendererGlobals.viewParms, orientation);
  MatrixCopy(orientation.transformMatrix, light.transformMatrix);
  switch (light.type) {
    case RL_OMNI:
    case RL_PROJ:
      MatrixTransformPoint(light.transformMatrix, light.center, light.worldPosition);
      break;
    case RL_DIRECTIONAL: {
      const bool centred = NonZero(light.center);
      const vec3_t up = {0, 0, 1};
      // The transform also adds the light's origin, so the next line subtracts it again to leave a
      // pure direction. Without a center the light's own z axis is used.
      MatrixTransformPoint(light.transformMatrix, centred ? light.center : up, light.direction);
      VectorSubtract(light.direction, light.origin, light.direction);
      VectorNormalize(light.direction);
      // With a center the position is pushed far out along the direction; without one it stays at
      // the light's origin.
      VectorMA(light.origin, centred ? kDirectionalDistance : 0, light.direction,
               light.worldPosition);
      break;
    }
    default:
      Sys::Drop("R_SetupLightView: Bad rlType");
  }
  MatrixRigidInverse(light.transformMatrix, light.viewMatrix);
}

void R_SetupLightProjection(trRefLight_t& light) {
  switch (light.type) {
    case RL_OMNI:
    case RL_DIRECTIONAL: {
      MatrixIdentity(light.projectionMatrix);
      // Scales light space so that a point one radius from the light along an axis lands at 1.
      const float scale = 1 / light.radius;
      MatrixMultiplyScale(light.projectionMatrix, scale, scale, scale);
      light.falloffLength = 0;
      break;
    }
    case RL_PROJ:
      SetupProjectiveLight(light);
      break;
    default:
      Sys::Drop("R_SetupLightProjection: Bad rlType");
  }
}

// A projective light's box encloses its eight frustum corners, or the apex and the far face when
// it has no start. The bounding radius is taken from the box, so it must be refreshed whenever the
// box changes; the shadow level and the cube face test depend on it.
void R_SetupLightLocalBounds(trRefLight_t& light) {
  if (light.type == RL_PROJ) {
    vec3_t nearCorners[4], farCorners[4];
    LocalCorners(light, nearCorners, farCorners);
    ClearBounds(light.localBounds[0], light.localBounds[1]);
    for (int i = 0; i < 4; ++i) {
      AddPointToBounds(nearCorners[i], light.localBounds[0], light.localBounds[1]);
      AddPointToBounds(farCorners[i], light.localBounds[0], light.localBounds[1]);
    }
  } else {
    const float r = light.radius;
    VectorSet(light.localBounds[0], -r, -r, -r);
    VectorSet(light.localBounds[1], r, r, r);
  }
  light.sphereRadius = RadiusFromBounds(light.localBounds[0], light.localBounds[1]);
}

// Needs the transform from R_SetupLightView and the local bounds. The scissor and the walk of the
// world read the result.
void R_SetupLightWorldBounds(trRefLight_t& light) {
  MatrixTransformBounds(light.transformMatrix, light.localBounds[0], light.localBounds[1],
                        light.worldBounds[0], light.worldBounds[1]);
}

// A projective light carries its local planes into the world, so its projection and transform must
// be set first. The other types build their planes directly from rotation, origin and radius and
// need neither.
void R_SetupLightFrustum(trRefLight_t& light) {
  if (light.type == RL_PROJ) {
    for (int i = 0; i < kFrustumPlanes; ++i) {
      vec4_t world;
      MatrixTransformPlane(light.transformMatrix, light.localFrustum[i], world);
      SetLightPlane(light.frustum[i], world);
    }
    return;
  }
  vec3_t axis[3];
  QuatToAxis(light.rotation, axis);
  for (int k = 0; k < 3; ++k) {
    // Two opposite planes for each axis. With the origin at 10 along the axis and a radius of 50,
    // the distances are -60 for the reversed normal and -40 for the other, which keeps points from
    // -40 to 60.
    const float along = DotProduct(axis[k], light.origin);
    const vec4_t towardsMinus = {-axis[k][0], -axis[k][1], -axis[k][2], -along - light.radius};
    const vec4_t towardsPlus = {axis[k][0], axis[k][1], axis[k][2], along - light.radius};
    SetLightPlane(light.frustum[2 * k], towardsMinus);
    SetLightPlane(light.frustum[2 * k + 1], towardsPlus);
  }
}

void R_SetupLightShadowLod(trRefLight_t& light) {
  if (light.castsNoShadows || (light.type == RL_OMNI && !HasShadowCube(light))) {
    light.shadowLod = -1;
    return;
  }
  const float size = R_ProjectedSize(light.origin, light.sphereRadius);
  float level = 0;
  if (size != 0) {
    // A larger light on screen gets a lower level: scale * size = 0.5 gives 5 * 0.5 = 2.5, cut to
    // level 2, while 0.9 gives level 0.
    const float scale = std::min(r_shadowLodScale->value, kMaxShadowLodScale);
    // Clamped as a float: the cvar may be anything, and the cast of a huge value is undefined.
    // A NaN size (a light huge enough to overflow its bounds) fails the test and gives level 0.
    const float raw = float(kShadowLodLevels) * (1 - scale * size);
    level = raw > 0 ? std::min(raw, 255.0f) : 0.0f;
  }
  // The level is at most 255 and the bias is held to the same size, so the sum stays small
  // whatever the cvar says.
  const int bias = std::clamp(r_shadowLodBias->integer, -255, 255);
  int lod = int(level) + bias;
  // The lowest level is 1 for an omni light and 0 for the others. Raising the value before the
  // upper test leaves 0 to 4 or -1, which fits the int8_t.
  if (lod < 1) lod = light.type == RL_OMNI ? 1 : 0;
  light.shadowLod = lod < kShadowLodLevels ? int8_t(lod) : int8_t(-1);
}

bool R_ProjectiveLightHasNearFace(const trRefLight_t& light) { return NonZero(light.projStart); }

void R_ProjectiveLightCorners(const trRefLight_t& light, vec3_t nearCorners[4],
                              vec3_t farCorners[4]) {
  vec3_t localNear[4], localFar[4];
  LocalCorners(light, localNear, localFar);
  for (int i = 0; i < 4; ++i) {
    MatrixTransformPoint(light.transformMatrix, localNear[i], nearCorners[i]);
    MatrixTransformPoint(light.transformMatrix, localFar[i], farCorners[i]);
  }
}

// One plane with the box wholly behind it is enough for CULL_OUT, and CULL_IN needs the box in
// front of all six. A box outside the volume that straddles planes near a corner still comes back
// as CULL_CLIP, so that result does not prove contact.
cullResult_t R_CullBoxLightPlanes(const trRefLight_t& light, const vec3_t bounds[2]) {
  if (r_nocull->integer != 0) return CULL_CLIP;
  bool clipped = false;
  for (const plane_t& plane : light.frustum) {
    const int side = BoxOnPlaneSide(bounds[0], bounds[1], plane);
    if (side == kSideBack) return CULL_OUT;
    if (side != kSideFront) clipped = true;
  }
  return clipped ? CULL_CLIP : CULL_IN;
}

// Builds the view pyramid of each cube face around the light's world position and tests the
// world-space box against it. The faces follow the world axes, not the light's rotation. A box
// that reaches into several pyramids sets several bits: faces 0 and 2 give 1 + 4 = 5.
int R_LightCubeSideBits(const trRefLight_t& light, const vec3_t bounds[2]) {
  if (light.type != RL_OMNI || !glConfigExt.shadowMapping || r_noShadowPyramids->integer != 0 ||
      !HasShadowCube(light))
    return kAllCubeSides;
  const float r = light.sphereRadius;
  // A 90 degree projection with near 1 and far r. For r = 3 the depth terms are -2 and -3, so eye
  // z = -1 maps to -1 and z = -3 to 3 / 3 = 1. The divisor 1 - r cannot be 0, because
  // HasShadowCube requires r above 1.
  const matrix_t projection = {
      1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (r + 1) / (1 - r), -1, 0, 0, 2 * r / (1 - r), 0};
  FrontEndCounters& pc = rendererGlobals.pc;
  int bits = 0;
  for (int side = 0; side < kCubeSides; ++side) {
    matrix_t place, inverse, view, clip;
    MatrixFromAngles(place, kCubeSideAngles[side][0], kCubeSideAngles[side][1], 0);
    // Elements 12 to 14 hold the translation of a column-major matrix; it must be in place before
    // the inverse is taken.
    for (int k = 0; k < 3; ++k) place[12 + k] = light.worldPosition[k];
    MatrixRigidInverse(place, inverse);
    // Turns the face's forward, left and up axes into the eye axes that the projection expects.
    MatrixMultiply(kAxisConversion, inverse, view);
    MatrixMultiply(projection, view, clip);
    plane_t frustum[kFrustumPlanes];
    R_SetupFrustumFromMatrix(clip, frustum);
    pc.pyramidTests++;
    bool outside = false, clipped = false;
    // Only the first five planes are tested, and the loop stops at the first one that rejects the
    // box.
    for (int i = 0; i < kPyramidPlanes && !outside; ++i) {
      SetPlaneSignbits(frustum[i]);
      frustum[i].type = 3;
      const int result = BoxOnPlaneSide(bounds[0], bounds[1], frustum[i]);
      outside = result == kSideBack;
      clipped |= result != kSideFront;
    }
    if (outside) {
      pc.pyramidCullOut++;
      continue;
    }
    (clipped ? pc.pyramidCullClip : pc.pyramidCullIn)++;
    bits |= 1 << side;
  }
  return bits;
}
