/*
 * Builds one view of the scene and queues its draw commands. R_RenderView copies the parameters
 * into rendererGlobals.viewParms, derives matrices and frustum, then lets world, polygons,
 * entities and lights append to the scene's shared arrays. What was appended since the view began
 * is its own slice, which is sorted and searched for portals. A portal can call R_RenderView
 * again, so the slice must be fixed before that, and the portal code restores viewParms
 * afterwards.
 */
#include "engine/renderer/frontend/views/RenderView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/core/MathMatrix.h"
#include "engine/core/System.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/views/BotDebugDraw.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"
#include "engine/renderer/frontend/views/EntitySurfaces.h"
#include "engine/renderer/frontend/views/GpuPortals.h"
#include "engine/renderer/frontend/views/LightInteractionHook.h"
#include "engine/renderer/frontend/views/PortalViews.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The world's surfaces the material system leaves to this path, as they were collected.
void AddStoredViewSurfaces() {
  constexpr uint64_t kLightmapMask = (uint64_t(1) << kSortLightmapBits) - 1;
  rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
  for (const drawSurf_t& drawSurf : materialCollection.viewSurfaces) {
    // The key holds the lightmap number plus one: a field of 0 gives -1, and 5 gives 4.
    const int lightmapNum = int((drawSurf.sortKey >> kSortLightmapShift) & kLightmapMask) - 1;
    R_AddDrawSurf(drawSurf.surface, drawSurf.shader, lightmapNum, drawSurf.fogIndex,
                  drawSurf.worldSurface, -1);
  }
}

// The world has no transform of its own, so its model-view matrix equals the view matrix: the
// camera's inverse placement, then the axis conversion.
void SetupWorldOrientation(viewParameters_t& view) {
  orientationr_t& world = view.worldOrientation;
  world = {};
  VectorSet(world.axis[0], 1, 0, 0);
  VectorSet(world.axis[1], 0, 1, 0);
  VectorSet(world.axis[2], 0, 0, 1);
  VectorCopy(view.camera.origin, world.viewOrigin);
  MatrixIdentity(world.transformMatrix);

  matrix_t camera;
  MatrixFromAxesAndOrigin(camera, view.camera.axis, view.camera.origin);
  MatrixRigidInverse(camera, world.viewMatrix2);
  MatrixMultiply(kAxisConversion, world.viewMatrix2, world.viewMatrix);
  MatrixCopy(world.viewMatrix, world.modelViewMatrix);
}

// A portal view's clip planes, given in eye coordinates.
void SetupPortalFrustum(viewParameters_t& view) {
  // Needs the view matrix from SetupWorldOrientation. The four sides and the clip plane fill slots
  // 0 to 4 of the set; slot 5 isn't touched.
  matrix_t eyeToWorld;
  MatrixCopy(view.worldOrientation.viewMatrix, eyeToWorld);
  MatrixInverse(eyeToWorld);
  for (int i = 0; i < kPortalClipPlanes; ++i) {
    const plane_t& eyePlane = view.portalClipPlanes[i];
    const vec4_t in = {eyePlane.normal[0], eyePlane.normal[1], eyePlane.normal[2], eyePlane.dist};
    vec4_t out;
    MatrixTransformPlane(eyeToWorld, in, out);
    R_SetPlane(view.frustumSets[0][i], out, out[3]);
  }
}

void AddPolygons() {
  if (r_drawpolies->integer == 0) return;
  renderRefdef_t& refdef = rendererGlobals.refdef;
  rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
  for (int i = 0; i < refdef.numPolys; ++i) {
    srfPoly_t& poly = refdef.polys[i];
    R_AddDrawSurf(&poly.surfaceType, R_GetShaderByHandle(poly.shaderHandle), -1, poly.fogIndex,
                  false, -1);
  }
}

// Window pixels (0..width, 0..height) and depth (0..1) to world coordinates.
void SetupUnprojection(viewParameters_t& view) {
  // Applied to a position, it works from the last factor back: in a window 1280 wide, x = 960
  // scales to 1.5 and shifts to 0.5, then projection and view are undone.
  matrix_t& m = view.unprojectionMatrix;
  MatrixMultiply(view.projectionMatrix, view.worldOrientation.viewMatrix, m);
  MatrixInverse(m);
  MatrixMultiplyTranslation(m, -1, -1, -1);
  MatrixMultiplyScale(m, 2.0f / float(glConfig.vidWidth), 2.0f / float(glConfig.vidHeight), 2);
}

// Frustum sets 1..n split the view's depth for the directional shadow maps: evenly mixed with
// logarithmically by the split weight.
void SetupSplitFrustums(viewParameters_t& view) {
  std::copy(view.frustumSets[0], view.frustumSets[0] + 5, view.frustumSets[1]);
  // The cvar counts the cuts, so 2 gives three ranges, in sets 1 to 3.
  const int n = r_parallelShadowSplits->integer + 1;
  const float weight = r_parallelShadowSplitWeight->value;
  const float zNear = view.nearDistance, zFar = view.farDistance;
  const float* forward = view.camera.axis[0];
  const float originAlong = DotProduct(view.camera.origin, forward);
  vec3_t backward;
  VectorNegate(forward, backward);

  for (int i = 1; i <= n; ++i) {
    float fraction = float(i) / float(n);
    // With near 4, far 1024, weight 0.5 and two ranges, the first cut has fraction 0.5: the
    // logarithmic part is 1.005 * 4 * 0.5 * 16 = 32.16, the even part 514 * 0.5 = 257, together
    // 289.16.
    float split = 1.005f * zNear * weight * std::pow(zFar / zNear, fraction) +
                  (zNear + (zFar - zNear) * fraction) * (1 - weight);
    if (i < n) view.shadowSplitDistances[i - 1] = split;
    R_SetPlane(view.frustumSets[i][5], backward, -(originAlong + split));
    // The next range starts slightly before this one ends, at about 287.7 for a cut at 289.16, so
    // the two overlap.
    if (i < n) R_SetPlane(view.frustumSets[i + 1][4], forward, originAlong + 0.995f * split);
    std::copy(view.frustumSets[0], view.frustumSets[0] + 4, view.frustumSets[i]);
  }
}

// Into eye space, with z pointing away from the viewer.
void RotateBlurVector(const viewParameters_t& view) {
  vec3_t& blur = rendererGlobals.refdef.blurVector;
  vec3_t rotated;
  MatrixTransformDirection(view.worldOrientation.viewMatrix, blur, rotated);
  VectorSet(blur, rotated[0], rotated[1], -rotated[2]);
}

// sortStart[k] is the first surface sorted above k - 1.
void FindSortStarts(viewParameters_t& view) {
  // The list must already be sorted. Sorts 1, 1, 3 give starts 0, 0, 2, 2 and then 3, the count,
  // so sort 1 runs from sortStart[1] up to sortStart[2].
  int k = 0;
  for (int i = 0; i < view.numDrawSurfs; ++i) {
    const shader_t& shader = *view.drawSurfs[i].shader;
    if (shader.sort == float(sortClass_t::BAD)) {
      Sys::Drop("Shader '%s'with sort == SS_BAD", shader.name);
    }
    while (k < kShaderSortStarts - 1 && shader.sort > float(k - 1)) view.sortStart[k++] = i;
  }
  while (k < kShaderSortStarts) view.sortStart[k++] = view.numDrawSurfs;
}

// The material system culls the next frame with the world scene's views.
void RecordMaterialView(viewParameters_t& view) {
  const bool world = (rendererGlobals.refdef.flags & RDF_NOWORLDMODEL) == 0;
  MaterialViewTable& table = R_CurrentFrameData().materialViews;
  // Stays -1 without the material system, without a world, or when the table is full.
  view.materialViewIndex = -1;
  if (!glConfigExt.usingMaterialSystem || !world || table.count >= kMaterialViews) return;
  view.materialViewIndex = int(table.count);
  MaterialView& record = table.views[table.count++];
  VectorCopy(view.visOrigin, record.origin);
  std::copy(view.frustumSets[0], view.frustumSets[0] + kFrustumPlanes, record.frustum);
}

void AddPortalViews(viewParameters_t& view) {
  // Sort 1 is the portals'.
  for (int i = view.sortStart[1]; i < view.sortStart[2]; ++i) {
    // view is the global viewParms, which a nested view overwrites; R_RenderPortalView restores it
    // before the loop reads it again.
    R_TryPortalView(&view.drawSurfs[i]);
  }
}

}  // namespace

void R_RenderView(const viewParameters_t& parms) {
  ++rendererGlobals.sceneViewIndex;
  ++rendererGlobals.viewCount;
  if (rendererGlobals.sceneViewIndex >= kMaxViews) {
    Log::Notice("MAX_VIEWS (%i) hit. Don't add more mirrors or portals. Skipping view ...",
                kMaxViews);
    // Leaves before viewParms is written, so the caller's view stays current.
    return;
  }
  renderRefdef_t& refdef = rendererGlobals.refdef;
  viewParameters_t& view = rendererGlobals.viewParms;
  view = parms;
  view.frameNumber = rendererGlobals.frameCount;
  view.viewIndex = rendererGlobals.sceneViewIndex;
  view.sceneNumber = rendererGlobals.frameSceneNum;
  // Nested views append after their parent: if the main view adds 500 surfaces, its first portal
  // view starts at 500.
  const int firstDrawSurf = refdef.numDrawSurfs;
  const int firstInteraction = refdef.numInteractions;

  SetupWorldOrientation(view);
  R_SetupViewProjection(true);
  if (view.recursionDepth == 0) {
    R_SetupViewFrustum();
  } else {
    SetupPortalFrustum(view);
  }
  // Copies frustum set 0, so it has to follow whichever branch filled that set.
  RecordMaterialView(view);
  if (materialCollection.drawsWorld) {
    AddStoredViewSurfaces();
  } else {
    R_MarkLeaves();
  }
  AddPolygons();
  R_SetupViewProjection(false);
  SetupUnprojection(view);
  rendererGlobals.orientation = view.worldOrientation;
  SetupSplitFrustums(view);
  if (r_drawentities->integer != 0) R_AddEntitySurfaces();
  R_AddViewLightInteractions();
  RotateBlurVector(view);

  // Taken before any portal opens, because nested views grow the same arrays and would be counted
  // in.
  view.drawSurfs = refdef.drawSurfs + firstDrawSurf;
  view.numDrawSurfs = refdef.numDrawSurfs - firstDrawSurf;
  // The frame refuses interactions past its ring, so a view's never wrap.
  view.numInteractions = refdef.numInteractions - firstInteraction;
  view.interactions = refdef.interactions + firstInteraction;

  // With the material system an empty list doesn't end the work: the GPU's portals may still open
  // views.
  if (view.numDrawSurfs > 0 || glConfigExt.usingMaterialSystem) {
    R_SortDrawSurfs(view.drawSurfs, view.numDrawSurfs);
    FindSortStarts(view);
    // Nested views queue their commands between this one and the view's second draw command.
    R_AddDrawViewCmd(true);
    if (R_UsingGpuPortals()) {
      R_AddGpuPortalViews(view);
    } else {
      AddPortalViews(view);
    }
  }
  R_AddDrawViewCmd(false);

  if (r_debugSurface->integer != 0 && !botDebugDrawStream.empty()) {
    // Earlier views may have put batches in the same frame, so just those decoded now are queued.
    const int firstBatch = int(R_CurrentDebugDraw().batches.size());
    R_DecodeBotDebugDraw(botDebugDrawStream);
    const int numBatches = int(R_CurrentDebugDraw().batches.size()) - firstBatch;
    if (numBatches > 0) R_AddDebugDrawCmd(firstBatch, numBatches);
  }
}
