// Hands arbitrary scenes, as the cgame module would make them, to the scene's entry points and
// view requests on the GL-free command queue (FuzzScene.h has the input format). A call either
// adds within the limits or drops; the counts stay within the frame's arrays and every queued view
// names draw surfaces of the frame.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/core/System.h"
#include "engine/core/tests/FuzzSupport.h"
#include "engine/renderer/commands/tests/QueueWithoutGL.h"
#include "engine/renderer/frontend/lights/LightInteractions.h"
#include "engine/renderer/frontend/scene/FuzzScene.h"
#include "engine/renderer/frontend/scene/Scene.h"
#include "engine/renderer/frontend/scene/VisTests.h"
#include "engine/renderer/frontend/views/LightInteractionHook.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/models/Models.h"

namespace {

using namespace FuzzScene;

// Fog 0 stays zeroed. SetUp gives fog 1 a box from -100 to 100 and fog 2 one from 0 to 1000 on
// each axis.
bspFog_t fogs[3];
world_t world{.numFogs = 3, .fogs = fogs};

void SetUp() {
  FuzzSupport::SilenceLog();
  // Static because the renderer keeps using the shader after SetUp has returned.
  static shader_t defaultShader{};
  defaultShader.sort = 3;
  TestSupport::StartQueueWithoutGL(defaultShader);
  R_ModelInit();
  Cvar_Set("r_skipBackEnd", "1");
  glConfig.vidWidth = 640;
  glConfig.vidHeight = 480;
  glConfigExt.realtimeLighting = true;
  // The module's lights get their interactions, shadows and all.
  glConfigExt.shadowMapping = true;
  Cvar_Set("r_realtimeLightingRenderer", "0");
  R_SetLightInteractionBuilder(R_AddLightInteractions);
  // The handle table stores addresses of these elements, so the container is static and never
  // resized. Handle 0 is not among them: element 0 is handle 1.
  static std::deque<shader_t> shaders(kShaders - 1);
  for (int i = 1; i < kShaders; ++i) {
    shader_t& shader = shaders[std::size_t(i - 1)];
    shader.index = i;
    shader.sortedPosition = i;
    // The sort follows the handle, except that the last shader gets 9, so polygons and entities
    // can meet shaders of different sort classes.
    shader.sort = i == kShaders - 1 ? 9 : float(i);
    shaderArrays.byHandle[std::size_t(i)] = &shader;
  }
  // Handle 1 gets handle 2 as its depth pass, and handle 2 gets handle 3 as its fog pass, so both
  // kinds of linked shader are reachable from fuzzed handles.
  shaders[0].depthPassShader = &shaders[1];
  shaders[1].fogPassShader = &shaders[2];
  shaderArrays.count = kShaders;
  VectorSet(fogs[1].bounds[0], -100, -100, -100);
  VectorSet(fogs[1].bounds[1], 100, 100, 100);
  VectorSet(fogs[2].bounds[1], 1000, 1000, 1000);
}

void CheckFrame() {
  const SceneCounters& scene = rendererGlobals.scene;
  if (scene.numEntities > kMaxRefEntities || scene.numLights > kMaxRefLights) std::abort();
  // The polygon count may reach its limit, but the vertex count has to stay below its own.
  if (scene.numPolys > r_maxpolys->integer || scene.numPolyVerts >= r_maxpolyverts->integer)
    std::abort();
  if (scene.numVisTests > kMaxVisTests || scene.firstEntity > scene.numEntities) std::abort();
  const BackEndFrameData& frame = *backEndData[rendererGlobals.smpFrame];
  const RenderCommandList& list = frame.commands;
  // The used bytes must leave the reserve free, so that the end of the list can still be written.
  if (list.used < 0 || list.used > kCommandAreaSize - kEndOfListReserve) std::abort();
  if (rendererGlobals.refdef.numDrawSurfs > kMaxDrawSurfs) std::abort();
  if (rendererGlobals.refdef.numInteractions > kMaxInteractions) std::abort();
}

// Reads the operation's arguments in the order the seed writer emits them; changing one side alone
// would make the seeds mean something else. The modulo turns any byte into an operation.
void Call(FuzzSupport::ByteReader& in, uint8_t operation, std::vector<polyVert_t>& verts) {
  switch (operation % OPERATIONS) {
    case ENTITY: {
      static refEntity_t entity;
      in.Bytes(&entity, sizeof(entity));
      RE_AddRefEntityToScene(&entity);
      break;
    }
    case POLYS: {
      qhandle_t shader = in.Int();
      int32_t numVerts = in.Int(), numPolys = in.Int();
      // Only the array length is bounded, from 0 to kMaxArrayVertexes. The vertex and polygon
      // counts stay arbitrary, so they can be negative or claim more vertices than the array has,
      // which the scene has to refuse.
      uint32_t length = uint32_t(in.Int()) % (kMaxArrayVertexes + 1);
      verts.resize(length);
      in.Bytes(verts.data(), length * sizeof(polyVert_t));
      RE_AddPolyToScene(shader, numVerts, verts.data(), numPolys, length);
      break;
    }
    case LIGHT: {
      vec3_t origin = {in.Float(), in.Float(), in.Float()};
      float radius = in.Float(), intensity = in.Float();
      float r = in.Float(), g = in.Float(), b = in.Float();
      // The flags are the only value read inside the call. The others are read in separate
      // declarations because the evaluation order of function arguments is not fixed.
      RE_AddDynamicLightToScene(origin, radius, intensity, r, g, b, 0, in.Int());
      break;
    }
    case REGISTER_VIS_TEST:
      RE_RegisterVisTest();
      break;
    case ADD_VIS_TEST: {
      qhandle_t handle = in.Int();
      vec3_t position = {in.Float(), in.Float(), in.Float()};
      float depthOffset = in.Float(), halfExtent = in.Float();
      RE_AddVisTestToScene(handle, position, depthOffset, halfExtent);
      break;
    }
    case RELEASE_VIS_TEST:
      RE_ReleaseVisTest(in.Int());
      break;
    case CLEAR_SCENE:
      RE_ClearScene();
      break;
    case RENDER_SCENE: {
      uint8_t withWorld = 0;
      in.Byte(withWorld);
      // Only the low bit counts. Without a world, a definition that lacks RDF_NOWORLDMODEL makes
      // the view drop.
      rendererGlobals.world = (withWorld & 1) != 0 ? &world : nullptr;
      refdef_t definition;
      in.Bytes(&definition, sizeof(definition));
      RE_RenderScene(&definition);
      break;
    }
    // Operations without a case of their own, such as the seeds' NEXT_FRAME, start a new frame.
    default:
      R_InitNextFrame();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The static initializer runs SetUp once per process, on the first input; the comma expression
  // supplies the value to store.
  static const bool ready = (SetUp(), true);
  (void)ready;
  static std::vector<polyVert_t> verts;
  // A new frame and empty slots for each input, so that entities or registered tests of an earlier
  // input do not use up the limits of this one.
  R_InitNextFrame();
  R_InitVisTests();
  FuzzSupport::ByteReader in{data, size};
  for (uint8_t operation; in.Byte(operation);) {
    Sys::ForgetDrops();
    // Only a drop is an accepted outcome; any other exception leaves the fuzz target and is
    // reported.
    try {
      Call(in, operation, verts);
    } catch (const Sys::DropErr&) {
    }
    // Runs after a dropped call as well, since a call that gives up halfway must still leave the
    // counters within bounds.
    CheckFrame();
  }
  return 0;
}
