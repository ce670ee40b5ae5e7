/*
 * Collects the entities, polygons and dynamic lights of a scene into the current frame's buffers
 * and counts them in rendererGlobals.scene. The add functions copy the caller's data into the next
 * free slot and advance its counter, so the order of calls is the order in the buffers. Clearing a
 * scene erases nothing: it moves the start markers up to the counters, so what is added next forms
 * a new range behind the old one.
 */
#include "engine/renderer/frontend/scene/Scene.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/MathBounds.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/frontend/scene/SceneLights.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The tessellator's batch: a polygon must fit one, and its count fits srfPoly_t's 16 bits.
constexpr int kMaxVertsPerPoly = 10000;

Cvar::Cvar<bool> r_drawDynamicLights("r_drawDynamicLights",
                                     "render dynamic lights (if realtimeLighting is enabled)",
                                     Cvar::NONE, true);

// Tests the polygon's bounding box, not its exact shape, and returns the lowest-numbered volume it
// touches. Index 0 stands for no fog, so the search starts at 1 and a count below 2 leaves nothing
// to test.
int PolyFogNum(const polyVert_t* verts, int numVerts) {
  const world_t* world = rendererGlobals.world;
  if (world == nullptr || world->numFogs < 2) return 0;
  vec3_t bounds[2];
  ClearBounds(bounds[0], bounds[1]);
  for (int i = 0; i < numVerts; ++i) AddPointToBounds(verts[i].position, bounds[0], bounds[1]);
  for (int fogNum = 1; fogNum < world->numFogs; ++fogNum) {
    const bspFog_t& fog = world->fogs[fogNum];
    if (BoundsIntersect(bounds[0], bounds[1], fog.bounds[0], fog.bounds[1])) return fogNum;
  }
  return 0;
}

// Expects numPolys of at least 1, since a negative count would turn huge in the unsigned cast. The
// 64-bit product cannot wrap: 3 polygons of 4 vertices need an array of at least 12.
bool PolygonsFit(int numVerts, int numPolys, std::size_t vertexArrayLength) {
  if (numVerts < 3 || numVerts >= kMaxVertsPerPoly) return false;
  return uint64_t(numVerts) * uint64_t(numPolys) <= vertexArrayLength;
}

}  // namespace

void RE_ClearScene() {
  SceneCounters& scene = rendererGlobals.scene;
  scene.firstEntity = scene.numEntities;
  scene.firstLight = scene.numLights;
  scene.firstPoly = scene.numPolys;
  scene.firstVisTest = scene.numVisTests;
}

void RE_AddRefEntityToScene(const refEntity_t* entity) {
  if (!rendererGlobals.registered || entity == nullptr) return;
  SceneCounters& scene = rendererGlobals.scene;
  if (scene.numEntities >= kMaxRefEntities) return;
  if (entity->reType >= kRefEntityTypes) {
    Sys::Drop("RE_AddRefEntityToScene: bad reType %s", Str::Format("%d", int(entity->reType)));
  }
  const refSkeleton_t& skeleton = entity->skeleton;
  bool hasSkeleton = skeleton.type == SK_RELATIVE || skeleton.type == SK_ABSOLUTE;
  if (hasSkeleton && (skeleton.numBones < 0 || skeleton.numBones > kMaxSkeletonBones)) {
    Sys::Drop("RE_AddRefEntityToScene: bad bone count %d", int(skeleton.numBones));
  }
  // The slot is claimed only after the checks above, so a refused entity does not use one up.
  frameEntity_t& added = R_CurrentFrameData().entities[scene.numEntities++];
  std::memcpy(static_cast<void*>(&added.e), entity, sizeof(refEntity_t));
  // The copy fills only e, so this flag would otherwise keep whatever the slot held before.
  added.lightingReady = false;
}

void RE_AddPolyToScene(qhandle_t shader, int numVerts, const polyVert_t* verts, int numPolys,
                       std::size_t vertexArrayLength) {
  if (!rendererGlobals.registered || r_drawpolies->integer == 0 || numPolys < 1) return;
  if (shader == 0) {
    Log::Warn("RE_AddPolyToScene: NULL poly shader");
    return;
  }
  if (verts == nullptr || !PolygonsFit(numVerts, numPolys, vertexArrayLength)) {
    Log::Warn("RE_AddPolyToScene: refused %d polygons of %d vertices", numPolys, numVerts);
    return;
  }
  SceneCounters& scene = rendererGlobals.scene;
  BackEndFrameData& frame = R_CurrentFrameData();
  for (int i = 0; i < numPolys; ++i, verts += numVerts) {
    // Checked per polygon, so those stored before a limit is hit stay in the scene. The vertex
    // test refuses an exact fit: with a limit of 100 and 96 in use, 4 more are turned away.
    if (scene.numPolyVerts + numVerts >= r_maxpolyverts->integer ||
        scene.numPolys >= r_maxpolys->integer) {
      Log::Debug("RE_AddPolyToScene: r_max_polys or r_max_polyverts reached");
      return;
    }
    srfPoly_t& poly = frame.polys[scene.numPolys++];
    poly.surfaceType = kSurfacePoly;
    poly.shaderHandle = shader;
    poly.numVerts = int16_t(numVerts);
    poly.verts = frame.polyVerts + scene.numPolyVerts;
    std::memcpy(poly.verts, verts, std::size_t(numVerts) * sizeof(polyVert_t));
    scene.numPolyVerts += numVerts;
    poly.fogIndex = int16_t(PolyFogNum(poly.verts, numVerts));
  }
}

void RE_AddOnePolyToScene(qhandle_t shader, int numVerts, const polyVert_t* verts) {
  // A negative count becomes length 0 instead of a huge unsigned value.
  RE_AddPolyToScene(shader, numVerts, verts, 1, numVerts > 0 ? std::size_t(numVerts) : 0);
}

void RE_AddDynamicLightToScene(const vec3_t origin, float radius, float intensity, float r, float g,
                               float b, qhandle_t, int flags) {
  if (!glConfigExt.realtimeLighting || !r_drawDynamicLights.Get() || !rendererGlobals.registered)
    return;
  // Runs before the checks below, so even a light they refuse has this effect.
  R_CloseRestrictedLight();
  SceneCounters& scene = rendererGlobals.scene;
  // The negated comparisons also catch NaN, which a plain radius <= 0 would let through.
  if (scene.numLights >= kMaxRefLights || !(radius > 0) || !(intensity > 0)) return;
  // Infinite or NaN values would reach the light's bounds, scissor and buffers.
  const float values[] = {origin[0], origin[1], origin[2], radius, intensity, r, g, b};
  for (float value : values) {
    if (!std::isfinite(value)) return;
  }

  trRefLight_t& light = R_CurrentFrameData().lights[scene.numLights++];
  light = {};
  light.type = RL_OMNI;
  VectorCopy(origin, light.origin);
  light.rotation[3] = 1;
  light.radius = radius;
  VectorSet(light.color, r, g, b);
  light.inverse = (flags & 1) != 0;
  light.castsNoShadows = !light.inverse && r_realtimeLightingCastShadows->integer == 0;
  bool restricted = (flags & 2) != 0;
  // Counted from the scene's start: with firstEntity 10 and numEntities 13 this stores 3.
  // Unrestricted lights carry -1 in both fields.
  light.firstEntity = restricted ? scene.numEntities - scene.firstEntity : -1;
  light.lastEntity = restricted ? 0 : -1;
  light.additiveBlend = true;
  light.scale = light.inverse ? -intensity : intensity;
}

// With flags 0 the light is neither inverse nor restricted. An r_lightScale of 0 or less adds no
// light, because the intensity must be positive.
void RE_AddScaledLightToScene(const vec3_t origin, float radius, float r, float g, float b) {
  RE_AddDynamicLightToScene(origin, radius, r_lightScale->value, r, g, b, 0, 0);
}
