/*
 * Turns a portal draw surface into a nested view. R_TryPortalView checks the limits, then
 * R_RenderPortalView gets the portal's pixels from R_PortalScreenRect, finds the nearest portal
 * entity and builds a reflected or relocated camera on a copy of the current view. With its
 * scissor and five clip planes set, the copy goes to R_RenderView, which may come back here for
 * portals inside it. The nested view overwrites rendererGlobals.viewParms, so the current one is
 * saved first and put back afterwards.
 */
#include "engine/renderer/frontend/views/PortalViews.h"

#include <algorithm>
#include <cmath>

#include "engine/core/MathMatrix.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/views/RenderView.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SurfaceTypes.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

// Portal entities this close to a portal's plane belong to it.
constexpr float kPortalEntityReach = 64;
constexpr float kDefaultPortalRange = 1024;

void EntityOrientation(const frameEntity_t& entity, orientationr_t& out) {
  if (entity.e.reType != RT_MODEL) {
    out = rendererGlobals.viewParms.worldOrientation;
    return;
  }
  R_RotateEntityForViewParms(entity, rendererGlobals.viewParms, out);
}

// The plane in world space: an entity's is turned and moved by its orientation.
void WorldPlaneOf(const drawSurf_t& drawSurf, const orientationr_t& orientation, plane_t& out) {
  plane_t local;
  R_PlaneForSurface(drawSurf.surface, local);
  if (IsWorldEntity(drawSurf.entity)) {
    out = local;
    return;
  }
  // The turned normal is the sum of the entity's axes weighted by the local components. A local
  // plane x = 8 on an unrotated entity at (100, 0, 0) becomes x = 108. The axes must be unit
  // length, or normal and distance disagree.
  vec3_t normal = {0, 0, 0};
  for (int i = 0; i < 3; ++i) VectorMA(normal, local.normal[i], orientation.axis[i], normal);
  VectorCopy(normal, out.normal);
  out.dist = local.dist + DotProduct(normal, orientation.origin);
}

// A portal entity marks a mirror by holding the same point twice; for a camera portal,
// previousOrigin is where the camera stands.
bool IsMirror(const refEntity_t& e) { return VectorCompare(e.origin, e.previousOrigin); }

void Reflect(const vec3_t v, const vec3_t normal, vec3_t out) {
  VectorMA(v, -2 * DotProduct(v, normal), normal, out);
}

// The scene's portal entity nearest to point; the first of equal distances.
frameEntity_t* NearestPortalEntity(const vec3_t point) {
  const renderRefdef_t& refdef = rendererGlobals.refdef;
  // Stays null when the scene has no portal entity. No distance limit applies here, unlike in
  // R_PortalScreenRect.
  frameEntity_t* nearest = nullptr;
  float best = 0;
  for (int i = 0; i < refdef.numEntities; ++i) {
    frameEntity_t& entity = refdef.entities[i];
    if (entity.e.reType != RT_PORTALSURFACE) continue;
    vec3_t delta;
    VectorSubtract(entity.e.origin, point, delta);
    const float distance = VectorLength(delta);
    if (nearest == nullptr || distance < best) {
      nearest = &entity;
      best = distance;
    }
  }
  return nearest;
}

// Components of v in the frame's axes, put together in the other frame's.
void ChangeFrame(const vec3_t v, const vec3_t from[3], const vec3_t to[3], vec3_t out) {
  VectorClear(out);
  for (int i = 0; i < 3; ++i) VectorMA(out, DotProduct(v, from[i]), to[i], out);
}

// Gives the eye the same place and direction relative to the camera entity as it had relative to
// the portal. An eye 100 units in front of the portal ends 100 units behind the camera, and the
// clip plane through the camera cuts away what lies between.
void PortalCamera(frameEntity_t& camera, const plane_t& plane, const vec3_t portalOrigin,
                  viewParameters_t& view, vec3_t clipNormal, vec3_t clipPoint) {
  refEntity_t& e = camera.e;
  // A non-zero previousFrame turns the camera about its forward axis. A non-zero frame is the
  // speed in degrees per second, so 30 at 2 seconds is 60 degrees; frame 0 swings up to 4 degrees
  // either way.
  if (e.previousFrame != 0) {
    const renderRefdef_t& refdef = rendererGlobals.refdef;
    const float degrees = e.frame != 0 ? float(e.frame) * refdef.timeSeconds
                                       : 4 * std::sin(float(refdef.time) * 0.003f);
    vec3_t turned;
    RotatePointAroundVector(turned, e.axis[0], e.axis[1], degrees);
    VectorCopy(turned, e.axis[1]);
    CrossProduct(e.axis[0], e.axis[1], e.axis[2]);
  }
  // The portal's axes, looking into the surface, with the second one horizontal. For normal (1, 0,
  // 0) they are (-1, 0, 0), (0, -1, 0) and (0, 0, 1).
  vec3_t surface[3];
  VectorNegate(plane.normal, surface[0]);
  VectorSet(surface[1], plane.normal[1], -plane.normal[0], 0);
  VectorNormalize(surface[1]);
  CrossProduct(surface[0], surface[1], surface[2]);

  orientationr_t& eye = view.camera;
  vec3_t forward, left, offset;
  ChangeFrame(eye.axis[0], surface, e.axis, forward);
  ChangeFrame(eye.axis[1], surface, e.axis, left);
  VectorCopy(forward, eye.axis[0]);
  VectorCopy(left, eye.axis[1]);
  CrossProduct(eye.axis[0], eye.axis[1], eye.axis[2]);
  vec3_t relative;
  VectorSubtract(eye.origin, portalOrigin, relative);
  ChangeFrame(relative, surface, e.axis, offset);
  VectorAdd(e.previousOrigin, offset, eye.origin);
  // The moved eye can lie behind the camera, inside solid world, so visibility starts from the
  // camera's own position.
  VectorCopy(e.previousOrigin, view.visOrigin);
  view.mirrored = false;
  VectorCopy(e.axis[0], clipNormal);
  VectorCopy(e.previousOrigin, clipPoint);
}

// Reflects the eye and its first two axes in the plane and rebuilds the third from them. With the
// plane x = 10 and the eye at x = 14, d is 4 and the eye lands at x = 6.
void Mirror(const frameEntity_t& mirror, const plane_t& plane, viewParameters_t& view,
            vec3_t clipNormal, vec3_t clipPoint) {
  orientationr_t& eye = view.camera;
  const float d = DotProduct(eye.origin, plane.normal) - plane.dist;
  VectorMA(eye.origin, -2 * d, plane.normal, eye.origin);
  vec3_t forward, left;
  Reflect(eye.axis[0], plane.normal, forward);
  Reflect(eye.axis[1], plane.normal, left);
  VectorCopy(forward, eye.axis[0]);
  VectorCopy(left, eye.axis[1]);
  CrossProduct(eye.axis[0], eye.axis[1], eye.axis[2]);
  VectorAdd(mirror.e.previousOrigin, plane.normal, view.visOrigin);
  // The count came with the copied parent view, so it covers the mirrors along the whole chain of
  // nesting.
  ++view.reflectionCount;
  view.mirrored = true;
  VectorCopy(plane.normal, clipNormal);
  VectorScale(plane.normal, plane.dist, clipPoint);
}

// Eye coordinates of the scissor's corners, through the parent's projection.
void ScissorCornersInEye(const viewParameters_t& parent, const viewParameters_t& view,
                         vec3_t corners[4]) {
  // Applied to a window position, the result scales it to 0..2, shifts it to -1..1 and undoes the
  // projection. In a window 1280 wide, x = 960 becomes 0.5 before the inverse projection.
  matrix_t unproject;
  MatrixCopy(parent.projectionMatrix, unproject);
  MatrixInverse(unproject);
  MatrixMultiplyTranslation(unproject, -1, -1, -1);
  MatrixMultiplyScale(unproject, 2.0f / float(glConfig.vidWidth), 2.0f / float(glConfig.vidHeight),
                      2);
  const float x0 = float(view.scissorX), y0 = float(view.scissorY);
  const float x1 = x0 + float(view.scissorWidth), y1 = y0 + float(view.scissorHeight);
  const float window[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) {
    // Half way into the depth range: a point in front of the eye for any of the projections.
    const vec4_t in = {window[i][0], window[i][1], 0.75f, 1};
    vec4_t out;
    MatrixTransformVec4(unproject, in, out);
    VectorScale(out, 1 / out[3], corners[i]);
  }
}

void SetEyePlane(plane_t& plane, const vec3_t normal, float dist) {
  VectorCopy(normal, plane.normal);
  plane.dist = dist;
  plane.type = PLANE_NON_AXIAL;
  SetPlaneSignbits(plane);
}

// Fills five planes in eye coordinates: four through the eye and the scissor's edges, then the
// portal's or camera's plane. The view's scissor and final camera axes, flipped up axis included,
// must be set before.
void SetupPortalClipPlanes(const viewParameters_t& parent, viewParameters_t& view,
                           const vec3_t clipNormal, const vec3_t clipPoint) {
  vec3_t corners[4];
  ScissorCornersInEye(parent, view, corners);
  vec3_t centre = {0, 0, 0};
  for (const vec3_t& corner : corners) VectorMA(centre, 0.25f, corner, centre);
  for (int i = 0; i < 4; ++i) {
    vec3_t normal;
    CrossProduct(corners[i], corners[(i + 1) % 4], normal);
    VectorNormalize(normal);
    // Facing into the rectangle, whatever the winding the window axes give.
    if (DotProduct(normal, centre) < 0) VectorNegate(normal, normal);
    SetEyePlane(view.portalClipPlanes[i], normal, 0);
  }
  const orientationr_t& eye = view.camera;
  // Eye space has x right, y up and z backward, while the camera's axes are forward, left and up,
  // so left and forward change sign. The distance is measured from the eye, the origin of that
  // space.
  const vec3_t normal = {-DotProduct(clipNormal, eye.axis[1]), DotProduct(clipNormal, eye.axis[2]),
                         -DotProduct(clipNormal, eye.axis[0])};
  SetEyePlane(view.portalClipPlanes[4], normal,
              DotProduct(clipNormal, clipPoint) - DotProduct(clipNormal, eye.origin));

  // The corners pair left and right with bottom and top: the side planes run bottom, right,
  // top, left around the scissor.
  constexpr int kFrustumOrder[kPortalClipPlanes] = {3, 1, 0, 2, 4};
  // Slot 4 takes the clip plane as the near plane, so the corners are where it cuts the sides.
  vec4_t frustum[kFrustumPlanes] = {};
  for (int i = 0; i < kPortalClipPlanes; ++i) {
    const plane_t& plane = view.portalClipPlanes[kFrustumOrder[i]];
    VectorCopy(plane.normal, frustum[i]);
    frustum[i][3] = plane.dist;
  }
  vec3_t nearCorners[4];
  R_CalcFrustumNearCorners(frustum, nearCorners);
  // The closest corner sets the near distance, with r_znear as the floor, so depth range isn't
  // spent in front of the portal.
  float nearest = VectorLength(nearCorners[0]);
  for (const vec3_t& corner : nearCorners) nearest = std::min(nearest, VectorLength(corner));
  // Corners at infinity (a plane parallel to a side) leave the ordinary near distance.
  view.nearDistance = std::isfinite(nearest) ? std::max(r_znear->value, nearest) : r_znear->value;
}

}  // namespace

void R_PlaneForSurface(const int32_t* surface, plane_t& plane) {
  vec4_t points{};
  bool found = false;
  if (surface != nullptr) {
    switch (*surface) {
      case SF_FACE:
        plane = reinterpret_cast<const srfTriangles_t*>(surface)->plane;
        return;
      case SF_TRIANGLES: {
        const auto& tris = *reinterpret_cast<const srfTriangles_t*>(surface);
        if (tris.numTriangles > 0) {
          const int32_t* t = tris.triangles[0];
          found = PlaneFromPoints(points, tris.verts[t[0]].xyz, tris.verts[t[1]].xyz,
                                  tris.verts[t[2]].xyz);
        }
        break;
      }
      case SF_POLY: {
        const auto& poly = *reinterpret_cast<const srfPoly_t*>(surface);
        if (poly.numVerts >= 3) {
          found = PlaneFromPoints(points, poly.verts[0].position, poly.verts[1].position,
                                  poly.verts[2].position);
        }
        break;
      }
      default:
        break;
    }
  }
  // Reached by a null surface, another type, too few vertices or points that PlaneFromPoints
  // rejects.
  if (!found) {
    VectorSet(plane.normal, 1, 0, 0);
    plane.dist = 0;
    return;
  }
  VectorCopy(points, plane.normal);
  plane.dist = points[3];
}

PortalOnScreen R_PortalScreenRect(drawSurf_t* drawSurf, PortalRect& rect) {
  const viewParameters_t& view = rendererGlobals.viewParms;
  rect = {view.scissorX, view.scissorY, view.scissorX + view.scissorWidth - 1,
          view.scissorY + view.scissorHeight - 1};
  frameEntity_t* entity = drawSurf->entity;
  rendererGlobals.currentEntity = entity != nullptr ? entity : &rendererGlobals.worldEntity;
  orientationr_t orientation;
  vec3_t mins, maxs, origin;
  if (IsWorldEntity(entity)) {
    orientation = view.worldOrientation;
    const world_t* world = rendererGlobals.world;
    const int index = drawSurf->portalIndex;
    // Without recorded bounds there is nothing to project: the portal keeps the whole scissor and
    // skips the range test.
    if (index < 0 || world == nullptr || index >= world->numPortals) {
      return PortalOnScreen::Render;
    }
    const worldPortal_t& portal = world->portals[index];
    VectorCopy(portal.mins, mins);
    VectorCopy(portal.maxs, maxs);
    VectorCopy(portal.origin, origin);
  } else {
    EntityOrientation(*entity, orientation);
    if (drawSurf->portalIndex < 0) return PortalOnScreen::Render;
    VectorCopy(entity->localBounds[0], mins);
    VectorCopy(entity->localBounds[1], maxs);
    VectorCopy(entity->e.origin, origin);
  }
  rendererGlobals.orientation = orientation;

  // A bit survives only if all eight corners lie outside the same side, and then nothing of the
  // box can show. Corners outside opposite sides, codes 1 and 2, leave 0 and may span the screen.
  int allCodes = ~0;
  bool behindNear = false;
  float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
  for (int i = 0; i < 8; ++i) {
    const vec3_t corner = {(i & 1) ? maxs[0] : mins[0], (i & 2) ? maxs[1] : mins[1],
                           (i & 4) ? maxs[2] : mins[2]};
    vec4_t eye, clip, normalized, window;
    R_TransformModelToClip(corner, orientation.modelViewMatrix, view.projectionMatrix, eye, clip);
    R_TransformClipToWindow(clip, view, normalized, window);
    const float w = clip[3];
    int codes = 0;
    if (clip[0] >= w) codes |= 1;
    if (clip[0] <= -w) codes |= 2;
    if (clip[1] >= w) codes |= 4;
    if (clip[1] <= -w) codes |= 8;
    if (clip[2] >= w) codes |= 16;
    if (clip[2] <= -w) codes |= 32;
    // A corner at or behind the near plane has no usable window position, so a single one keeps
    // the whole parent scissor.
    behindNear = behindNear || (codes & 32) != 0;
    allCodes &= codes;
    minX = std::min(minX, window[0]);
    minY = std::min(minY, window[1]);
    maxX = std::max(maxX, window[0]);
    maxY = std::max(maxY, window[1]);
  }
  if (allCodes != 0) return PortalOnScreen::OffScreen;
  if (!behindNear) {
    rect.x0 = std::max(rect.x0, int(minX));
    rect.y0 = std::max(rect.y0, int(minY));
    rect.x1 = std::min(rect.x1, int(maxX));
    rect.y1 = std::min(rect.y1, int(maxY));
    // Outside the parent's scissor (a nested view's) nothing of the portal shows.
    if (rect.x0 > rect.x1 || rect.y0 > rect.y1) return PortalOnScreen::OffScreen;
  }

  plane_t plane;
  WorldPlaneOf(*drawSurf, orientation, plane);
  const renderRefdef_t& refdef = rendererGlobals.refdef;
  // The first portal entity within reach of the plane decides: a mirror shows at any distance, a
  // camera goes on to the range test, and so does a portal with none in reach.
  for (int i = 0; i < refdef.numEntities; ++i) {
    const refEntity_t& e = refdef.entities[i].e;
    if (e.reType != RT_PORTALSURFACE) continue;
    const float d = DotProduct(e.origin, plane.normal) - plane.dist;
    if (d < -kPortalEntityReach || d > kPortalEntityReach) continue;
    if (IsMirror(e)) return PortalOnScreen::Render;
    break;
  }
  const float range =
      drawSurf->shader->portalRange > 0 ? drawSurf->shader->portalRange : kDefaultPortalRange;
  vec3_t delta;
  // In a nested view visOrigin is set from the portal entity, so the range isn't measured from the
  // displaced eye.
  VectorSubtract(origin, view.visOrigin, delta);
  return VectorLength(delta) > range ? PortalOnScreen::BeyondRange : PortalOnScreen::Render;
}

// Depth 0 passes whatever the level limit is, so the main view's portals still open. With a limit
// of 2, views at depths 0 and 1 open portals, depth 2 doesn't.
int R_TryPortalView(drawSurf_t* drawSurf) {
  const int depth = rendererGlobals.viewParms.recursionDepth;
  if ((depth >= r_max_portal_levels->integer && depth > 0) || r_noportals->integer != 0) return 0;
  return R_RenderPortalView(drawSurf);
}

int R_RenderPortalView(drawSurf_t* drawSurf) {
  PortalRect rect;
  switch (R_PortalScreenRect(drawSurf, rect)) {
    case PortalOnScreen::BeyondRange:
      R_AddPreparePortalCmd(drawSurf);
      R_AddFinalisePortalCmd(drawSurf);
      return 0;
    case PortalOnScreen::OffScreen:
      return 0;
    case PortalOnScreen::Render:
      break;
  }
  // A copy, not a reference, because R_RenderView writes the nested view over viewParms.
  const viewParameters_t parent = rendererGlobals.viewParms;
  viewParameters_t view = parent;
  plane_t plane;
  vec3_t portalOrigin;
  frameEntity_t* entity = drawSurf->entity;
  orientationr_t orientation = parent.worldOrientation;
  if (IsWorldEntity(entity)) {
    const world_t* world = rendererGlobals.world;
    const int index = drawSurf->portalIndex;
    if (world != nullptr && index >= 0 && index < world->numPortals) {
      VectorCopy(world->portals[index].origin, portalOrigin);
    } else {
      VectorClear(portalOrigin);
    }
  } else {
    rendererGlobals.currentEntity = entity;
    EntityOrientation(*entity, orientation);
    VectorCopy(entity->e.origin, portalOrigin);
  }
  WorldPlaneOf(*drawSurf, orientation, plane);

  frameEntity_t* found = NearestPortalEntity(portalOrigin);
  // Leaves before the prepare command is queued, which would otherwise stay without its finalise
  // command.
  if (found == nullptr) return 0;
  // A rotating camera turns its own axes in the frame's entities.
  frameEntity_t& portalEntity = *found;
  vec3_t clipNormal, clipPoint;
  if (IsMirror(portalEntity.e)) {
    Mirror(portalEntity, plane, view, clipNormal, clipPoint);
  } else {
    PortalCamera(portalEntity, plane, portalOrigin, view, clipNormal, clipPoint);
  }
  // An odd number of reflections turns the picture's handedness; the up axis turns it back.
  if (view.reflectionCount % 2 == 1) VectorNegate(view.camera.axis[2], view.camera.axis[2]);

  R_AddPreparePortalCmd(drawSurf);
  viewParameters_t saved = parent;
  // Set on the saved copy, since that replaces viewParms below and a flag set on the global would
  // be lost.
  saved.drewPortal = true;
  view.recursionDepth = parent.recursionDepth + 1;
  view.scissorX = rect.x0;
  view.scissorY = rect.y0;
  // The bounds are inclusive: 100 to 199 makes 100 pixels.
  view.scissorWidth = rect.x1 + 1 - rect.x0;
  view.scissorHeight = rect.y1 + 1 - rect.y0;
  SetupPortalClipPlanes(parent, view, clipNormal, clipPoint);
  if (view.viewportWidth > 0 && view.viewportHeight > 0) R_RenderView(view);
  // The caller goes on with the parent view, and its next portal reads viewParms again.
  rendererGlobals.viewParms = saved;
  rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
  rendererGlobals.orientation = saved.worldOrientation;
  R_AddFinalisePortalCmd(drawSurf);
  return 1;
}
