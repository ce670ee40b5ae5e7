/*
 * Ends the entity range of the scene's newest light, and does nothing when no light was added
 * since the last view.
 */
#include "engine/renderer/frontend/scene/SceneLights.h"

#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/state/RendererGlobals.h"

void R_CloseRestrictedLight() {
  const SceneCounters& scene = rendererGlobals.scene;
  if (scene.numLights <= scene.firstLight) return;
  trRefLight_t& last = R_CurrentFrameData().lights[scene.numLights - 1];
  // Inclusive and relative to the scene: with 3 entities it ends at 2. A negative firstEntity
  // leaves the light unchanged.
  if (last.firstEntity >= 0) last.lastEntity = scene.numEntities - scene.firstEntity - 1;
}
