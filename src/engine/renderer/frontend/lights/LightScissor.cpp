/*
 * Finds the window rectangle that a light's volume covers. R_SetupLightScissor empties the
 * rectangle, walks the edges of the volume (the world box of an omni light, the frustum of a
 * projective one), clips them against the view planes that r_lightScissors selects and widens the
 * rectangle by each projected end. The result is then held within the viewport. The light's world
 * bounds or its transform must already be set, because the corners come from them.
 */
#include "engine/renderer/frontend/lights/LightScissor.h"

#include <algorithm>
#include <cstdint>

#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/lights/LightVolume.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Start value of the empty rectangle and the limit for projected points. It fits an int and is
// exact as a float, so the clamp before the cast cannot round past it.
constexpr int kNoScissorPoint = 100000000;
constexpr int kNearPlane = 4;
constexpr int kViewPlanes = 5;

void AddQuadEdges(trRefLight_t& light, const vec3_t corners[4]) {
  for (int i = 0; i < 4; ++i) R_AddLightScissorEdge(light, corners[i], corners[(i + 1) % 4]);
}

void AddBoxEdges(trRefLight_t& light) {
  vec3_t corners[8];
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick the minimum or maximum of x, y and z: corner 5 (binary 101) has
    // the maximum x and z and the minimum y.
    for (int k = 0; k < 3; ++k) corners[i][k] = light.worldBounds[(i >> k) & 1][k];
  }
  // Corners that differ in one bit share an edge.
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 3; ++k) {
      const int j = i | (1 << k);
      // j equals i when bit k is already set, so each of the twelve edges is added once, from its
      // lower-numbered corner.
      if (j != i) R_AddLightScissorEdge(light, corners[i], corners[j]);
    }
  }
}

void AddProjectiveEdges(trRefLight_t& light) {
  vec3_t nearCorners[4], farCorners[4];
  R_ProjectiveLightCorners(light, nearCorners, farCorners);
  AddQuadEdges(light, farCorners);
  // Without a start the near corners coincide at the apex and have no face to walk; the side edges
  // below then run from the apex.
  if (R_ProjectiveLightHasNearFace(light)) AddQuadEdges(light, nearCorners);
  for (int i = 0; i < 4; ++i) R_AddLightScissorEdge(light, nearCorners[i], farCorners[i]);
}

void AddClippedEdge(trRefLight_t& light, const plane_t& plane, const vec3_t a, const vec3_t b) {
  vec3_t clippedA, clippedB;
  if (R_ClipSegmentToPlane(plane, a, b, clippedA, clippedB) == 0) return;
  R_AddLightScissorPoint(light, clippedA);
  R_AddLightScissorPoint(light, clippedB);
}

}  // namespace

int R_ClipSegmentToPlane(const plane_t& plane, const vec3_t a, const vec3_t b, vec3_t clippedA,
                         vec3_t clippedB) {
  const float da = DotProduct(a, plane.normal) - plane.dist;
  const float db = DotProduct(b, plane.normal) - plane.dist;
  const int bits = (da >= 0 ? 1 : 0) | (db >= 0 ? 2 : 0);
  VectorCopy(a, clippedA);
  VectorCopy(b, clippedB);
  if (bits == 0 || bits == 3) return bits;
  vec3_t delta;
  VectorSubtract(a, b, delta);
  // delta points from b to a, so t lies between -1 and 0: distances of 3 for a and -1 for b give t
  // = -3 / 4, three quarters of the way from a to b. The ends are on different sides here, so the
  // divisor is not 0.
  const float t = (plane.dist - DotProduct(a, plane.normal)) / DotProduct(delta, plane.normal);
  vec3_t onPlane;
  VectorMA(a, t, delta, onPlane);
  VectorCopy(onPlane, bits == 1 ? clippedB : clippedA);
  return bits;
}

void R_AddLightScissorPoint(trRefLight_t& light, const vec3_t point) {
  const viewParameters_t& view = rendererGlobals.viewParms;
  vec4_t eye, clip, normalized, window;
  R_TransformModelToClip(point, view.worldOrientation.modelViewMatrix, view.projectionMatrix, eye,
                         clip);
  R_TransformClipToWindow(clip, view, normalized, window);
  // Window coordinates come out whole and within int; far ones are kept off the extremes.
  const int x = int(std::clamp(window[0], -float(kNoScissorPoint), float(kNoScissorPoint)));
  const int y = int(std::clamp(window[1], -float(kNoScissorPoint), float(kNoScissorPoint)));
  light.scissorMinX = std::min(light.scissorMinX, x);
  light.scissorMinY = std::min(light.scissorMinY, y);
  light.scissorMaxX = std::max(light.scissorMaxX, x);
  light.scissorMaxY = std::max(light.scissorMaxY, y);
}

void R_AddLightScissorEdge(trRefLight_t& light, const vec3_t a, const vec3_t b) {
  const frustum_t& frustum = rendererGlobals.viewParms.frustumSets[0];
  switch (r_lightScissors->integer) {
    case 1:
      AddClippedEdge(light, frustum[kNearPlane], a, b);
      break;
    case 2:
      // Each plane clips the original edge afresh, not the piece left by the plane before, so one
      // edge can add up to ten points.
      for (int i = 0; i < kViewPlanes; ++i) AddClippedEdge(light, frustum[i], a, b);
      break;
    default:
      break;
  }
}

void R_SetupLightScissor(trRefLight_t& light) {
  // Inside out on purpose: the first point replaces both the minimum and the maximum, and a
  // rectangle still inside out below means that no point was added.
  light.scissorMinX = light.scissorMinY = kNoScissorPoint;
  light.scissorMaxX = light.scissorMaxY = -kNoScissorPoint;
  switch (light.type) {
    case RL_OMNI:
      AddBoxEdges(light);
      break;
    case RL_PROJ:
      AddProjectiveEdges(light);
      break;
    default:
      break;
  }
  const viewParameters_t& view = rendererGlobals.viewParms;
  const int x0 = view.viewportX;
  // Summed in 64 bits, so that the addition cannot overflow before the result is saturated.
  const int x1 = R_SaturatedViewCoordinate(std::int64_t(view.viewportX) + view.viewportWidth);
  const int y0 = view.viewportY;
  const int y1 = R_SaturatedViewCoordinate(std::int64_t(view.viewportY) + view.viewportHeight);
  // No point: the rectangle would clamp inside out, which the back end could not set.
  if (light.scissorMinX > light.scissorMaxX || light.scissorMinY > light.scissorMaxY) {
    light.scissorMinX = x0;
    light.scissorMinY = y0;
    light.scissorMaxX = x1;
    light.scissorMaxY = y1;
    return;
  }
  // A volume beside the viewport collapses onto its border: with x from 0 to 640, a light spanning
  // 700 to 900 ends as 640 to 640.
  light.scissorMinX = std::clamp(light.scissorMinX, x0, x1);
  light.scissorMaxX = std::clamp(light.scissorMaxX, x0, x1);
  light.scissorMinY = std::clamp(light.scissorMinY, y0, y1);
  light.scissorMaxY = std::clamp(light.scissorMaxY, y0, y1);
}
