/*
 * Chooses the one or two cube maps to reflect at a point, along with their origins, distances and
 * blend share. The result starts out as the black cube, and the probe grid is searched only once
 * it is known to hold probes.
 */
#include "engine/renderer/backend/tess/ReflectionProbes.h"

#include <algorithm>
#include <span>

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/world/CubeProbeGrid.h"

namespace {

bool ProbesReady() {
  return glConfigExt.reflectionCubeMapsBuilt && rendererGlobals.world != nullptr &&
         rendererGlobals.cubeProbes != nullptr && rendererGlobals.numCubeProbes > 0;
}

// A probe placed but never rendered reflects nothing.
image_t* ImageOf(const cubemapProbe_t& probe) {
  return probe.cubemap != nullptr ? probe.cubemap : rendererGlobals.blackCubeImage;
}

}  // namespace

NearestProbes RB_NearestProbes(const vec3_t point, int count) {
  NearestProbes nearest{};
  // These defaults also cover a count of 1, where the second image stays the black cube and its
  // origin and distance stay zero.
  nearest.images[0] = nearest.images[1] = rendererGlobals.blackCubeImage;
  nearest.share = 1;
  if (!ProbesReady()) return nearest;
  // The local arrays hold two entries, so 0 becomes 1 and 5 becomes 2.
  count = std::clamp(count, 1, 2);
  const cubemapProbe_t* probes[2];
  float weights[2];
  const std::span<const cubemapProbe_t> all(rendererGlobals.cubeProbes,
                                            std::size_t(rendererGlobals.numCubeProbes));
  R_GetNearestCubeMaps(*rendererGlobals.world, all, point, probes, weights, count);
  for (int i = 0; i < count; ++i) {
    nearest.images[i] = ImageOf(*probes[i]);
    VectorCopy(probes[i]->origin, nearest.origins[i]);
    nearest.distances[i] = Distance(point, probes[i]->origin);
  }
  nearest.share = weights[0];
  return nearest;
}

void RB_ReflectionPosition(vec3_t position) {
  const frameEntity_t* entity = backEnd.currentEntity;
  // A missing entity is treated like the world's and gives the camera's origin.
  if (entity != nullptr && entity != &rendererGlobals.worldEntity) {
    VectorCopy(entity->e.origin, position);
  } else {
    VectorCopy(backEnd.viewParms.camera.origin, position);
  }
}
