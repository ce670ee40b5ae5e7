// The records a view is described by, as the front end fills them and as the render commands carry
// copies of them to the back end: the frame's copy of the view definition, the view parameters,
// polygons and visibility tests.
#pragma once

#include <cstdint>

#include "engine/core/MathMatrix.h"
#include "engine/core/MathPlane.h"
#include "engine/core/MathVector.h"

// A renderer resource (model, skin, shader) as the client and the cgame module name it.
using qhandle_t = int32_t;

struct drawSurf_t;
struct frameEntity_t;
struct interaction_t;
struct trRefLight_t;

constexpr int kMaxVisTests = 256;
// Shader sorts with a start index in a view's sorted draw surfaces.
constexpr int kShaderSortStarts = 24;
// Frustum sets of a view: the view's own, then one per shadow split.
constexpr int kFrustumSets = 6;
constexpr int kFrustumPlanes = 6;
constexpr int kPortalClipPlanes = 5;
constexpr int kMaxShadowSplits = 6;

// One vertex of a polygon the client or the cgame module hands over (24 bytes, as it crosses the
// module boundary).
struct polyVert_t {
  vec3_t position;
  vec2_t texCoord;
  uint8_t color[4];
};
static_assert(sizeof(polyVert_t) == 24);

constexpr int32_t kSurfacePoly = 5;

// A scene polygon: vertexCount vertices of the frame's vertex array from verts on.
struct srfPoly_t {
  int32_t surfaceType;
  qhandle_t shaderHandle;
  int16_t numVerts;
  int16_t fogIndex;
  polyVert_t* verts;
};

// A visibility test of the current frame and what the back end measured for it.
struct visTest_t {
  qhandle_t handle;
  vec3_t position;
  float depthOffset;
  float halfExtent;
  bool changed;
  float result;
};

// A registered visibility test: what was last asked of it and measured.
struct visTestSlot_t {
  vec3_t position;
  float depthOffset;
  float halfExtent;
  bool registered;
  float lastResult;
};

// Whether a test placed as given asks the same as what the slot last asked.
inline bool R_SameVisTest(const visTestSlot_t& slot, const vec3_t position, float depthOffset,
                          float halfExtent) {
  return VectorCompare(position, slot.position) && depthOffset == slot.depthOffset &&
         halfExtent == slot.halfExtent;
}

// The frame's copy of the view definition of the scene being rendered.
struct renderRefdef_t {
  int32_t x, y, width, height;
  float fovX, fovY;
  vec3_t viewOrigin;
  vec3_t viewAxis[3];  // forward, left, up
  vec3_t blurVector;
  int32_t time;  // milliseconds
  uint32_t flags;
  uint32_t areaMask[8];
  bool areaMaskChanged;
  float timeSeconds;

  // What the scene being rendered consists of.
  int numEntities;
  frameEntity_t* entities;
  int numLights;
  int numShaderLights;  // left to the tiled light renderer
  trRefLight_t* lights;
  int numPolys;
  srfPoly_t* polys;
  int numDrawSurfs;
  drawSurf_t* drawSurfs;
  int numInteractions;
  interaction_t* interactions;
  // Non-null while a capture takes the view's pixels: the back end copies the lower left
  // renderTargetWidth × renderTargetHeight of the window (RGBA, bottom row first) into it.
  uint8_t* renderTarget;
  int renderTargetWidth, renderTargetHeight;
  int numVisTests;
  visTest_t* visTests;
};

struct orientationr_t {
  vec3_t origin;
  vec3_t axis[3];
  vec3_t viewOrigin;         // in local space
  matrix_t transformMatrix;  // local to world
  matrix_t viewMatrix;
  matrix_t viewMatrix2;  // the camera matrix before the axis conversion
  matrix_t modelViewMatrix;
};

using frustum_t = plane_t[kFrustumPlanes];

// One view of a scene: the scene's main view, or a portal or mirror view of it.
struct viewParameters_t {
  orientationr_t camera;
  orientationr_t worldOrientation;  // its view matrix converts world to eye coordinates
  int materialViewIndex;
  vec3_t visOrigin;
  int recursionDepth;  // 0 for the main view, +1 per portal or mirror
  bool drewPortal;
  int reflectionCount;  // mirror reflections that led to this view
  bool mirrored;
  int sceneNumber;  // within the frame
  int frameNumber;
  int viewIndex;                                // within the scene
  plane_t portalClipPlanes[kPortalClipPlanes];  // eye coordinates
  int scissorX, scissorY, scissorWidth, scissorHeight;
  int viewportX, viewportY, viewportWidth, viewportHeight;
  vec4_t viewportCorners[4];
  vec4_t gradingWeights;
  float fovX, fovY;
  matrix_t projectionMatrix;
  matrix_t savedProjectionMatrix;  // of views at recursion depth 0 only
  matrix_t unprojectionMatrix;     // window pixels and depth to world
  float shadowSplitDistances[kMaxShadowSplits];
  frustum_t frustumSets[kFrustumSets];  // 0: the view's own; 1..5: the shadow splits
  vec3_t visibleBounds[2];
  float nearDistance, farDistance;
  int numDrawSurfs;
  drawSurf_t* drawSurfs;
  int sortStart[kShaderSortStarts];
  int numInteractions;
  interaction_t* interactions;
};
