/*
 * Prepares one shadow map side at a time. RB_SetupShadowMapSide resets the GL state, then goes by
 * light type to a set-up that binds the framebuffer, attaches the shadow or clip image, clears it
 * and loads a projection. Omni and directional sides overwrite the light's view and projection
 * matrices, so whatever needs them must take them before the next side. A projective light keeps
 * its own matrices, and its map projection and lookup matrix are derived from them with the same
 * mirror test, so that drawing and reading agree.
 */
#include "engine/renderer/backend/view/ShadowMapSides.h"

#include <algorithm>
#include <cmath>

#include "engine/renderer/backend/view/LightSpaceBounds.h"
#include "engine/renderer/framebuffers/Framebuffers.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/Extensions.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Pitch, yaw and roll of the cube faces +x, -x, +y, -y, +z, -z; the odd faces flip both image
// axes through a negative field of view.
constexpr float kCubeSideAngles[kShadowCubeSides][3] = {{0, 0, 90},  {0, 180, 90}, {0, 90, 0},
                                                        {0, -90, 0}, {-90, 90, 0}, {90, 90, 0}};
// Six square faces of 90 degrees meet edge to edge and cover every direction around the light.
constexpr float kCubeFieldOfView = 90;
constexpr float kCubeNear = 1;
// A projective map's depth runs from this share of its far distance: casters nearer the apex
// than that are too close to matter.
constexpr float kProjectiveNearShare = 0.001f;

bool CheckingFBOs() { return r_checkGLErrors->integer > 0; }

// The image must be attached before this, since glClear fills what is bound. It also obeys the
// scissor rectangle, so that is opened to the whole map first, or texels outside an earlier
// rectangle would keep their old contents.
void ClearSide(const FBO* fbo, int size) {
  if (CheckingFBOs()) R_CheckFBO(fbo);
  GL_Viewport(0, 0, size, size);
  GL_Scissor(0, 0, size, size);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The sun's map is its depth buffer where the forward lighting warps it.
bool SunMapIsDepth() {
  return glConfigExt.shadowingMode == kEvsmShadowingMode && r_evsmPostProcess->integer != 0;
}

void SetupProjectiveSide(trRefLight_t& light, bool clip) {
  GL_LogComment("--- Rendering projective shadowMap ---\n");
  const int level = light.shadowLod;
  FBO* fbo = rendererGlobals.fbos.shadowMap[level];
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  R_BindFBO(fbo);
  image_t* map = clip ? targets.shadowClipMap[level] : targets.shadowMap[level];
  R_AttachFBOTexture2D(GL_TEXTURE_2D, map->glTexture);
  ClearSide(fbo, shadowMapResolutions[std::size_t(level)]);
  matrix_t projection;
  RB_ProjectiveShadowProjection(light, projection);
  // The projection goes to GL from a local, so that light.projectionMatrix still holds the rows
  // RB_ProjectiveShadowMatrix reads once the side is filled.
  GL_LoadProjectionMatrix(projection);
}

void SetupOmniSide(trRefLight_t& light, int side, bool clip) {
  GL_LogComment("----- Rendering shadowCube side: %i -----\n", side);
  const int level = light.shadowLod;
  FBO* fbo = rendererGlobals.fbos.shadowMap[level];
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  R_BindFBO(fbo);
  image_t* cube = clip ? targets.shadowClipCube[level] : targets.shadowCube[level];
  // GL numbers the face targets in a row from +x, in the order of kCubeSideAngles: side 3 is the
  // -y face.
  R_AttachFBOTexture2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + side), cube->glTexture);
  ClearSide(fbo, shadowMapResolutions[std::size_t(level)]);
  // Overwrites the light's own matrices for each face; RB_SetupLightingPass rebuilds them before
  // the lighting.
  RB_ShadowCubeSideView(light.worldPosition, light.sphereRadius, side, light.viewMatrix,
                        light.projectionMatrix);
  GL_LoadProjectionMatrix(light.projectionMatrix);
}

// Where the sun's map looks from: along the negated sun direction.
void SunDirection(vec3_t direction) { VectorNegate(rendererGlobals.sunDirection, direction); }

void BoxOfPoints(const matrix_t m, const vec3_t* points, int count, ClipBox& box) {
  RB_ClearClipBox(box);
  RB_AddClipPoints(m, points, count, box);
}

void OrthoOfBox(const ClipBox& box, matrix_t projection) {
  // The view looks down -z, so the largest z is the nearest. A box from z -500 to -20 gives near
  // 20 and far 500.
  MatrixOrthoProjectionZeroToOne(projection, box.mins[0], box.maxs[0], box.mins[1], box.maxs[1],
                                 -box.maxs[2], -box.mins[2]);
}

// The whole light's bounds in one map.
void SetupUnsplitSun(trRefLight_t& light) {
  vec3_t direction, angles;
  SunDirection(direction);
  VectorToAngles(direction, angles);
  matrix_t rotation, inverse;
  MatrixFromAngles(rotation, angles[0], angles[1], angles[2]);
  // The eye sits at the camera, but the box below is measured from the same eye, so its position
  // shifts view and box alike and does not change what the map covers.
  for (int k = 0; k < 3; ++k) rotation[12 + k] = backEnd.viewParms.camera.origin[k];
  MatrixRigidInverse(rotation, inverse);
  MatrixMultiply(kAxisConversion, inverse, light.viewMatrix);
  ClipBox box;
  RB_ClearClipBox(box);
  RB_AddBoundsCorners(light.viewMatrix, light.worldBounds, box);
  OrthoOfBox(box, light.projectionMatrix);
}

void LogBox(const char* what, const ClipBox& box) {
  GL_LogComment("%s light space clip bounds (%5.3f, %5.3f, %5.3f) (%5.3f, %5.3f, %5.3f)\n", what,
                box.mins[0], box.mins[1], box.mins[2], box.maxs[0], box.maxs[1], box.maxs[2]);
}

void LogCorners(const char* which, const vec3_t corners[4]) {
  GL_LogComment(which);
  for (int i = 0; i < 4; ++i) {
    GL_LogComment("(%5.3f, %5.3f, %5.3f)\n", corners[i][0], corners[i][1], corners[i][2]);
  }
}

// Split of the view's frustum, cropped to where its casters and receivers lie.
void SetupSplitSun(trRefLight_t& light, const interaction_t* first, int split) {
  const viewParameters_t& view = backEnd.viewParms;
  vec3_t direction, angles, forward, right, up;
  SunDirection(direction);
  VectorToAngles(direction, angles);
  AngleVectors(angles, forward, right, up);
  // The eye stays at the camera for each split; the fitted projection alone places the split in
  // its map.
  MatrixLookAt(light.viewMatrix, view.camera.origin, direction, up);

  vec4_t planes[kFrustumPlanes];
  for (int i = 0; i < kFrustumPlanes; ++i) {
    // Split 0 reads plane set 1, as the splits' sets start one past the first.
    const plane_t& plane = view.frustumSets[split + 1][i];
    VectorCopy(plane.normal, planes[i]);
    planes[i][3] = plane.dist;
  }
  vec3_t corners[8];
  R_CalcFrustumNearCorners(planes, corners);
  R_CalcFrustumFarCorners(planes, corners + 4);
  ClipBox frustumBox;
  BoxOfPoints(light.viewMatrix, corners, 8, frustumBox);
  matrix_t projection, clip;
  OrthoOfBox(frustumBox, projection);
  // Splits, casters and receivers are all measured through this one matrix. Their boxes can then
  // be compared with each other, and the crop made from them applies after the same projection.
  MatrixMultiply(projection, light.viewMatrix, clip);

  ClipBox splitBox, casterBox, receiverBox;
  BoxOfPoints(clip, corners, 8, splitBox);
  const int casters = RB_LightSpaceBounds(clip, first, casterBox, true);
  RB_LightSpaceBounds(clip, first, receiverBox, false);
  matrix_t crop;
  RB_ShadowCropMatrix(RB_ShadowCropBox(splitBox, casterBox, receiverBox, casters), crop);
  // The crop goes on the left, so it acts on points that are already projected. The light keeps
  // the product, and the view matrix must still be multiplied in to get from world to map.
  MatrixMultiply(crop, projection, light.projectionMatrix);

  if (GL_LogCommentsEnabled()) {
    // Split n starts at split distance n - 1 and ends at distance n. The first and last splits
    // take the view's near and far distances for the ends that have no entry of their own.
    const bool lastSplit = split >= r_parallelShadowSplits->integer;
    GL_LogComment("split frustum %i: near = %5.3f, far = %5.3f\n", split,
                  split == 0 ? view.nearDistance : view.shadowSplitDistances[split - 1],
                  lastSplit ? view.farDistance : view.shadowSplitDistances[split]);
    LogCorners("pyramid nearCorners\n", corners);
    LogCorners("pyramid farCorners\n", corners + 4);
    GL_LogComment("shadow casters = %i\n", casters);
    LogBox("split frustum", splitBox);
    LogBox("shadow caster", casterBox);
    LogBox("light receiver", receiverBox);
  }
}

void SetupDirectionalSide(trRefLight_t& light, const interaction_t* first, int split, bool clip) {
  GL_LogComment("--- Rendering directional shadowMap ---\n");
  FBO* fbo = rendererGlobals.fbos.sunShadowMap[split];
  const RenderTargetImages& targets = rendererGlobals.renderTargets;
  R_BindFBO(fbo);
  if (SunMapIsDepth()) {
    // The framebuffer's depth is the sun map itself: the clip map fills without one rather than
    // clear the map just filled.
    glFboFuncs.framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                                    clip ? 0 : targets.sunShadowMap[split]->glTexture, 0);
    R_AttachFBOTexture2D(GL_TEXTURE_2D, clip ? targets.sunShadowClipMap[split]->glTexture : 0);
    // Without a colour image the draw buffer has to be off while depth is filled, and on again for
    // the clip map. Each branch sets both attachments and the draw buffer, because the framebuffer
    // keeps what the pass before left in it.
    glDrawBuffer(clip ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  } else {
    image_t* map = clip ? targets.sunShadowClipMap[split] : targets.sunShadowMap[split];
    R_AttachFBOTexture2D(GL_TEXTURE_2D, map->glTexture);
  }
  // Comes after the attachments, or the clear would hit the image of the pass before.
  ClearSide(fbo, sunShadowMapResolutions[std::size_t(split)]);
  if (r_parallelShadowSplits->integer <= 0) {
    SetupUnsplitSun(light);
  } else {
    SetupSplitSun(light, first, split);
  }
  GL_LoadProjectionMatrix(light.projectionMatrix);
}

}  // namespace

void RB_ShadowCubeSideView(const vec3_t position, float range, int side, matrix_t view,
                           matrix_t projection) {
  const float* angles = kCubeSideAngles[side];
  matrix_t rotation, inverse;
  MatrixFromAngles(rotation, angles[0], angles[1], angles[2]);
  for (int k = 0; k < 3; ++k) rotation[12 + k] = position[k];
  MatrixRigidInverse(rotation, inverse);
  MatrixMultiply(kAxisConversion, inverse, view);
  // Two flipped axes together make a half turn, so triangles on the odd faces keep their winding.
  const float fov = side % 2 == 1 ? -kCubeFieldOfView : kCubeFieldOfView;
  MatrixPerspectiveProjection(projection, fov, fov, kCubeNear, range);
}

namespace {

// Matrices are stored by columns: row 3 of column 0 is element 3, and row 0 of column 3 is element
// 12.
float At(const matrix_t m, int row, int column) { return m[column * 4 + row]; }

// Whether right, up and target make the light's frustum a mirror image of an eye's view: its
// map is drawn mirrored across s then, so that faces keep their winding.
bool MirroredProjection(const trRefLight_t& light) {
  const float* p = light.projectionMatrix;
  const vec3_t s = {At(p, 0, 0), At(p, 0, 1), At(p, 0, 2)};
  const vec3_t t = {At(p, 1, 0), At(p, 1, 1), At(p, 1, 2)};
  const vec3_t w = {At(p, 3, 0), At(p, 3, 1), At(p, 3, 2)};
  vec3_t cross;
  CrossProduct(t, w, cross);
  // The sign tells the handedness. An eye's view with right (1, 0, 0), up (0, 1, 0) and target (0,
  // 0, -1) gives -1, so a positive value means mirrored.
  return DotProduct(s, cross) > 0;
}

}  // namespace

void RB_ProjectiveShadowProjection(const trRefLight_t& light, matrix_t projection) {
  // The light's projection gives (s w, t w, falloff, w) with s and t 0..1 across the frustum
  // and w the distance along the target, the falloff 0 at its near and 1 at its far plane.
  const float* p = light.projectionMatrix;
  // w at the far plane, from the falloff's slope along w and its offset.
  int axis = 0;
  // Takes the largest part of w's direction, so that the slope is not divided by a zero or tiny
  // component.
  for (int k = 1; k < 3; ++k) {
    if (std::abs(At(p, 3, k)) > std::abs(At(p, 3, axis))) axis = k;
  }
  const float slope = At(p, 3, axis) != 0 ? At(p, 2, axis) / At(p, 3, axis) : 0;
  // Solves falloff = 1 for w, which takes w to have no constant term of its own. A slope of 0.01
  // and offset 0 give far 100 and near 0.1. A slope that is not positive falls back to far 1,
  // which keeps the divisions below finite.
  const float farW = slope > 0 ? (1 - At(p, 2, 3)) / slope : 1;
  const float nearW = farW * kProjectiveNearShare;
  const float a = (farW + nearW) / (farW - nearW);
  // After the division by w, depth is a + b / w, which is -1 at nearW and 1 at farW. With 0.1 and
  // 100, a is about 1.002 and b about -0.2002.
  const float b = -2 * farW * nearW / (farW - nearW);
  const float mirror = MirroredProjection(light) ? -1.0f : 1.0f;
  for (int column = 0; column < 4; ++column) {
    const float w = At(p, 3, column);
    // Divided by w this is 2s - 1: s 0.25 lands at -0.5, or at 0.5 when mirrored.
    projection[column * 4 + 0] = mirror * (2 * At(p, 0, column) - w);
    projection[column * 4 + 1] = 2 * At(p, 1, column) - w;
    projection[column * 4 + 2] = a * w + (column == 3 ? b : 0);
    projection[column * 4 + 3] = w;
  }
}

void RB_ProjectiveShadowMatrix(const trRefLight_t& light, matrix_t shadow) {
  matrix_t texture;
  MatrixCopy(light.projectionMatrix, texture);
  if (MirroredProjection(light)) {
    // s becomes 1 - s: w - s w.
    for (int column = 0; column < 4; ++column) {
      // Must follow the same test as the map's projection: s 0.25 becomes 0.75 here, which is
      // where the mirrored map drew it, at 0.5 in -1..1.
      texture[column * 4] = At(light.projectionMatrix, 3, column) - texture[column * 4];
    }
  }
  MatrixMultiply(texture, light.viewMatrix, shadow);
}

void RB_RotateForEntityInLightView(const frameEntity_t* entity, const trRefLight_t& light,
                                   orientationr_t& out) {
  // A null entity counts as the world.
  if (entity != nullptr && entity != &rendererGlobals.worldEntity && entity->e.reType == RT_MODEL) {
    R_RotateEntityForView(*entity, light.viewMatrix, light.origin, out);
    return;
  }
  out = {};
  // The assignment above zeroed the axes, so the identity has to be put back for vertices to pass
  // through unrotated.
  for (int k = 0; k < 3; ++k) out.axis[k][k] = 1;
  MatrixIdentity(out.transformMatrix);
  MatrixIdentity(out.viewMatrix);
  VectorCopy(light.origin, out.viewOrigin);
  MatrixCopy(light.viewMatrix, out.modelViewMatrix);
}

void RB_SetupShadowMapSide(trRefLight_t& light, const interaction_t* first, int side, bool clip) {
  GL_BindNullProgram();
  // Comes before the side's set-up because glClear obeys the write masks: with depth writes off,
  // the old depth would survive the clear.
  GL_State(GLS_DEPTHMASK_TRUE);
  GL_SelectTexture(0);
  GL_Bind(rendererGlobals.whiteImage);
  switch (light.type) {
    case RL_PROJ:
      SetupProjectiveSide(light, clip);
      break;
    case RL_DIRECTIONAL:
      SetupDirectionalSide(light, first, side, clip);
      break;
    // Any type other than projective or directional is treated as a cube.
    default:
      SetupOmniSide(light, side, clip);
      break;
  }
  if (first != nullptr) {
    GL_LogComment("----- First Shadow Interaction: %i -----\n",
                  int(first - backEnd.viewParms.interactions));
  }
}
