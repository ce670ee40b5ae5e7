/*
 * Turns a view definition into queued render commands. The definition is copied into the global
 * refdef, which is then pointed at the part of the frame's arrays added since the last view; view
 * parameters are derived, the clear and light setup are queued, the view is rendered, and
 * post-processing follows. Afterwards the scene is consumed, so a later view in the same frame
 * starts where this one ended. The order matters, because the queued commands take the refdef as
 * it stands at that moment. A debug view of a cube probe face may re-enter the same path at the
 * end.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/scene/Scene.h"
#include "engine/renderer/frontend/scene/SceneLights.h"
#include "engine/renderer/frontend/views/RenderView.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/TiledLights.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/state/CubeProbeFaces.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Fills the global refdef, which persists between views. Fields not written here, such as an area
// mask that is deliberately kept, still hold what an earlier view left.
void CopyDefinition(const refdef_t& definition) {
  renderRefdef_t& refdef = rendererGlobals.refdef;
  refdef.x = definition.x;
  refdef.y = definition.y;
  refdef.width = definition.width;
  refdef.height = definition.height;
  refdef.fovX = definition.fovX;
  refdef.fovY = definition.fovY;
  VectorCopy(definition.viewOrigin, refdef.viewOrigin);
  for (int i = 0; i < 3; ++i) VectorCopy(definition.viewAxis[i], refdef.viewAxis[i]);
  VectorCopy(definition.blurVector, refdef.blurVector);
  refdef.time = definition.time;
  refdef.flags = definition.flags;
  refdef.areaMaskChanged = false;
  refdef.renderTarget = rendererGlobals.readBackTarget;
  refdef.renderTargetWidth = refdef.renderTargetHeight = rendererGlobals.readBackSize;

  // A fixed leaf set keeps the areas it was collected with.
  const world_t* world = rendererGlobals.world;
  bool fixedLeaves =
      (definition.flags & RDF_NOVIS) != 0 && world != nullptr && world->numFixedLeaves > 0;
  // The mask is compared before it is copied, so areaMaskChanged is set only when this view's
  // areas differ from those of the last view that stored a mask. Views without a world leave the
  // stored mask alone, so a HUD model drawn between two world views does not cause a false change.
  if ((definition.flags & RDF_NOWORLDMODEL) == 0 && !fixedLeaves) {
    static_assert(sizeof(refdef.areaMask) == sizeof(definition.areaMask));
    if (std::memcmp(refdef.areaMask, definition.areaMask, sizeof(refdef.areaMask)) != 0) {
      std::memcpy(refdef.areaMask, definition.areaMask, sizeof(refdef.areaMask));
      refdef.areaMaskChanged = true;
    }
  }
}

// What the scene holds since the last view.
void PointAtScene() {
  renderRefdef_t& refdef = rendererGlobals.refdef;
  const SceneCounters& scene = rendererGlobals.scene;
  BackEndFrameData& frame = R_CurrentFrameData();
  // Draw surfaces and interactions are counted from the start of the frame and their arrays are
  // not offset, so the count begins at what earlier views used. Entities, lights, polygons and
  // visibility tests instead get a pointer to the scene's first element and a count relative to
  // it: 10 entities in the frame with firstEntity 4 give 6, starting at element 4.
  refdef.numDrawSurfs = scene.firstDrawSurf;
  refdef.drawSurfs = frame.drawSurfs;
  refdef.numInteractions = scene.firstInteraction;
  refdef.interactions = frame.interactions;
  refdef.numEntities = scene.numEntities - scene.firstEntity;
  refdef.entities = frame.entities + scene.firstEntity;
  refdef.numLights = scene.numLights - scene.firstLight;
  refdef.numShaderLights = 0;
  refdef.lights = frame.lights + scene.firstLight;
  refdef.numPolys = scene.numPolys - scene.firstPoly;
  refdef.polys = frame.polys + scene.firstPoly;
  refdef.numVisTests = scene.numVisTests - scene.firstVisTest;
  refdef.visTests = frame.visTests + scene.firstVisTest;
  // Uses the time CopyDefinition has just stored, so it has to run after it: 2500 ms becomes 2.5
  // s.
  refdef.timeSeconds = float(refdef.time) * 0.001f;
}

void SetupViewParms(const refdef_t& definition, viewParameters_t& parms) {
  parms = {};
  VectorCopy(definition.viewOrigin, parms.camera.origin);
  for (int i = 0; i < 3; ++i) VectorCopy(definition.viewAxis[i], parms.camera.axis[i]);
  VectorCopy(definition.viewOrigin, parms.visOrigin);

  int x = definition.x, w = definition.width, h = definition.height;
  // The definition counts y from the top and the viewport from the bottom: on a 480 high screen, y
  // 0 with height 240 gives 480 - (0 + 240) = 240. Views into a render target or with
  // RDF_NOCUBEMAP only negate y. The sums are made in 64 bits because extreme client values would
  // overflow an int, and are then brought back into range.
  int y =
      rendererGlobals.refdef.renderTarget != nullptr || (definition.flags & RDF_NOCUBEMAP) != 0
          ? R_SaturatedViewCoordinate(-int64_t(definition.y))
          : R_SaturatedViewCoordinate(int64_t(glConfig.vidHeight) - (int64_t(definition.y) + h));
  parms.viewportX = parms.scissorX = x;
  parms.viewportY = parms.scissorY = y;
  parms.viewportWidth = parms.scissorWidth = w;
  parms.viewportHeight = parms.scissorHeight = h;
  // Corner factors run around the rectangle from the viewport origin; x 0 and width 640 give x
  // coordinates 0, 640, 640, 0.
  const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    parms.viewportCorners[i][0] = float(x) + corners[i][0] * float(w);
    parms.viewportCorners[i][1] = float(y) + corners[i][1] * float(h);
    parms.viewportCorners[i][2] = 0;
    parms.viewportCorners[i][3] = 1;
  }
  for (int i = 0; i < 4; ++i) parms.gradingWeights[i] = definition.gradeWeights[i];
  parms.fovX = definition.fovX;
  parms.fovY = definition.fovY;
}

void QueueClear(const viewParameters_t& parms) {
  // Without room for a command the pointer is null and that step is left out. The light setup is
  // requested separately, so it can still be queued when the clear was not.
  if (auto* cmd = R_GetCommandBuffer<ClearBufferCommand>()) {
    cmd->refdef = rendererGlobals.refdef;
    cmd->viewParms = parms;
  }
  if (R_TiledLightsInUse()) {
    if (auto* cmd = R_GetCommandBuffer<SetupLightsCommand>()) cmd->refdef = rendererGlobals.refdef;
  }
}

void ConsumeScene() {
  SceneCounters& scene = rendererGlobals.scene;
  // Must run after the view has been rendered, since the totals then include the surfaces and
  // interactions it added. The next view of the frame appends after them.
  scene.firstDrawSurf = rendererGlobals.refdef.numDrawSurfs;
  scene.firstInteraction = rendererGlobals.refdef.numInteractions;
  RE_ClearScene();
}

// "r_showCubeProbeFace": one face of one reflection probe, rendered after the scene.
void RenderCubeProbeFace(const refdef_t& scene) {
  int value = r_showCubeProbeFace.Get();
  if (value < 0 || !glConfigExt.reflectionCubeMapsBuilt || (scene.flags & RDF_NOCUBEMAP) != 0)
    return;
  // The setting numbers faces consecutively across probes: the quotient selects the probe, the
  // remainder its face. Value kCubeProbeFaces is therefore face 0 of probe 1.
  int probe = value / kCubeProbeFaces, face = value % kCubeProbeFaces;
  if (probe >= rendererGlobals.numCubeProbes) {
    Log::Warn("Cube probe face out of range! (%i/%i)", probe, rendererGlobals.numCubeProbes);
    return;
  }
  refdef_t faceView{};
  VectorCopy(rendererGlobals.cubeProbes[probe].origin, faceView.viewOrigin);
  faceView.width = faceView.height = r_cubeProbeSize.Get();
  faceView.fovX = faceView.fovY = 90;
  faceView.time = scene.time;
  for (int i = 0; i < 3; ++i) faceView.gradeWeights[i] = scene.gradeWeights[i];
  // RDF_NOCUBEMAP also ends the recursion: the nested RE_RenderScene comes back to
  // RenderCubeProbeFace, which returns at once for this flag.
  faceView.flags = RDF_NOCUBEMAP | RDF_NOBLOOM;
  for (int i = 0; i < 3; ++i) VectorCopy(kCubeProbeFaceAxes[face][i], faceView.viewAxis[i]);
  int renders = glConfigExt.usingMaterialSystem ? 2 : 1;
  // Each pass is a complete view of its own, with the render thread synchronized before it. The
  // scene was consumed earlier, so the client's entities and lights are not in it.
  for (int i = 0; i < renders; ++i) {
    R_SyncRenderThread();
    RE_RenderScene(&faceView);
  }
}

void R_RenderScene(const refdef_t& definition) {
  int start = Sys::Milliseconds();
  // Checked before anything is copied, so a drop leaves the refdef of the previous view and the
  // scene counters untouched.
  if (rendererGlobals.world == nullptr && (definition.flags & RDF_NOWORLDMODEL) == 0) {
    Sys::Drop("R_RenderScene: NULL worldmodel");
  }
  // The scene's last light may still be open.
  R_CloseRestrictedLight();
  CopyDefinition(definition);
  PointAtScene();
  rendererGlobals.sceneViewIndex = -1;
  ++rendererGlobals.frameSceneNum;
  ++rendererGlobals.sceneCount;

  viewParameters_t parms;
  SetupViewParms(definition, parms);
  QueueClear(parms);
  // Scenes without a world (menus, HUD models) leave the material system's views alone: they
  // would erase the world scene's before its culling.
  if (glConfigExt.usingMaterialSystem && R_GenerateWorldMaterialsHook != nullptr &&
      (definition.flags & RDF_NOWORLDMODEL) == 0) {
    R_GenerateWorldMaterialsHook(parms);
    R_CurrentFrameData().materialViews.count = 0;
  }
  // An empty viewport skips the front end's work but still records its parameters. Post-processing
  // and the consumption of the scene below happen either way, so its entities do not leak into the
  // next view.
  if (parms.viewportWidth > 0 && parms.viewportHeight > 0) {
    R_RenderView(parms);
  } else {
    rendererGlobals.viewParms = parms;
  }
  R_AddPostProcessCmd();
  ConsumeScene();
  rendererGlobals.frontEndMsec += Sys::Milliseconds() - start;
  RenderCubeProbeFace(definition);
}

}  // namespace

void RE_RenderScene(const refdef_t* definition) {
  if (!rendererGlobals.registered || definition == nullptr) return;
  GL_LogComment("====== RE_RenderScene =====\n");
  // Returns before the scene is consumed, so what was added stays in the counters until a clear or
  // a later view.
  if (r_norefresh->integer != 0) return;
  R_RenderScene(*definition);
}
