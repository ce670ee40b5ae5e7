// The scene's entry points and view requests without GL: limits, restricted lights, visibility
// tests, two scenes in a frame, the missing world and the cube-probe face view, on one frame record
// and on two (r_smp).
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/frontend/scene/tests/SceneFixture.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/Settings.h"

namespace {

// Runs each test on one frame record and on two, writing the parameter to r_smp before the base
// fixture sets up. The tests add entities, polygons, lights and visibility tests through the RE_
// functions, then read the stored items through Frame() and the running totals through Counts().
// View requests are judged by the commands they queue. Entity slots are handed out across the
// whole frame, so a second scene starts behind the first one's items. Worlds are locals of the
// tests that need them and are unhooked from the globals before they go out of scope.
class Scene : public TestSupport::SceneTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Cvar_Set("r_smp", GetParam() ? "1" : "0");
    SceneTest::SetUp();
    quad_ = MakeShader("quad", 3, 1).index;
  }
  void TearDown() override {
    SceneTest::TearDown();
    Cvar_Set("r_smp", "0");
    Cvar_Set("r_maxpolyverts", "100000");
    Cvar_Set("r_showCubeProbeFace", "-1");
  }

  // The record being filled now. With two records smpFrame moves on at the frame's end, so a
  // reference kept from before RE_EndFrame then belongs to the other record.
  BackEndFrameData& Frame() { return *backEndData[rendererGlobals.smpFrame]; }
  const SceneCounters& Counts() { return rendererGlobals.scene; }

  // The vertices lie on a line at x = 100, z = 0 with y equal to their index, so a copied vertex
  // tells which source vertex it came from.
  static std::vector<polyVert_t> Vertices(int count) {
    std::vector<polyVert_t> verts;
    verts.resize(std::size_t(count));
    for (int i = 0; i < count; ++i) VectorSet(verts[std::size_t(i)].position, 100, float(i), 0);
    return verts;
  }

  qhandle_t quad_ = 0;
};

std::string Records(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "TwoRecords" : "OneRecord";
}
INSTANTIATE_TEST_SUITE_P(FrameRecords, Scene, ::testing::Bool(), Records);

TEST_P(Scene, TheFramesEntityLimitDropsLaterEntitiesSilently) {
  // Confirms that the parameter took effect: the second record exists only with r_smp on.
  ASSERT_EQ(backEndData[1] != nullptr, GetParam());
  for (int i = 0; i < kMaxRefEntities + 5; ++i) {
    refEntity_t entity = Entity(float(i));
    RE_AddRefEntityToScene(&entity);
  }
  EXPECT_EQ(Counts().numEntities, kMaxRefEntities);
  // Entity i carries i as its x, so the last slot shows that the five extra entities were dropped
  // and did not overwrite it.
  EXPECT_EQ(Frame().entities[kMaxRefEntities - 1].e.origin[0], float(kMaxRefEntities - 1));
  EXPECT_FALSE(Frame().entities[0].lightingReady);
  EXPECT_EQ(capture.CountContaining("Warn"), 0);
  // Past the limit even a bad type is not looked at.
  refEntity_t bad = Entity(0);
  bad.reType = refEntityType_t(7);
  EXPECT_EQ(TestSupport::DropMessage([&] { RE_AddRefEntityToScene(&bad); }), "");
}

TEST_P(Scene, BadEntityTypesAndBoneCountsDrop) {
  refEntity_t entity = Entity(1);
  entity.reType = refEntityType_t(3);
  EXPECT_EQ(TestSupport::DropMessage([&] { RE_AddRefEntityToScene(&entity); }),
            "RE_AddRefEntityToScene: bad reType 3");
  // Negative types are the entity surfaces' to refuse.
  entity.reType = refEntityType_t(-1);
  EXPECT_EQ(TestSupport::DropMessage([&] { RE_AddRefEntityToScene(&entity); }), "");

  // For relative and absolute skeletons the cases straddle the bounds: 256 passes and 257 drops, 0
  // passes and -1 drops. For the other types the count is not looked at, so 300 and -4 pass.
  struct Case {
    refSkeletonType_t type;
    int16_t bones;
    bool drops;
  } cases[] = {{SK_RELATIVE, 256, false}, {SK_RELATIVE, 257, true},
               {SK_ABSOLUTE, -1, true},   {SK_ABSOLUTE, 0, false},
               {SK_INVALID, 300, false},  {refSkeletonType_t(5), -4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.bones);
    entity = Entity(1);
    entity.skeleton.type = c.type;
    entity.skeleton.numBones = c.bones;
    int before = Counts().numEntities;
    std::string drop = TestSupport::DropMessage([&] { RE_AddRefEntityToScene(&entity); });
    EXPECT_EQ(drop.empty(), !c.drops) << drop;
    // A drop must happen before the entity is counted, or a refused entity would stay in the
    // scene.
    EXPECT_EQ(Counts().numEntities, before + (c.drops ? 0 : 1));
  }
}

TEST_P(Scene, PolygonVertexLimitIsStrict) {
  Cvar_Set("r_maxpolyverts", "3000");
  // The queue is started again after the cvar changes, and the assertion below confirms that 3000
  // is the limit in force.
  TestSupport::StartQueueWithoutGL(*rendererGlobals.defaultShader);
  ASSERT_EQ(r_maxpolyverts->integer, 3000);
  Cvar_Set("logs.level.default", "debug");
  std::vector<polyVert_t> verts = Vertices(2999);
  // 2999 vertices fit: 998 triangles and a pentagon; a triangle more does not.
  RE_AddPolyToScene(quad_, 3, verts.data(), 998, verts.size());
  RE_AddPolyToScene(quad_, 5, verts.data(), 1, verts.size());
  EXPECT_EQ(Counts().numPolyVerts, 2999);
  EXPECT_FALSE(capture.Contains("r_max_polys"));
  // Three more would make 3002, past the limit of 3000, so the polygon is refused whole and the
  // count stays.
  RE_AddPolyToScene(quad_, 3, verts.data(), 1, verts.size());
  EXPECT_EQ(Counts().numPolyVerts, 2999);
  EXPECT_TRUE(capture.Contains("RE_AddPolyToScene: r_max_polys or r_max_polyverts reached"));
  Cvar_Set("logs.level.default", "notice");
}

TEST_P(Scene, PolygonsAreCopiedWithTheirFog) {
  bspFog_t fogs[2] = {};
  // Fog 0 is left empty because index 0 means no fog. The volume's far face is at x = 100, the
  // plane of the vertices, and its y runs from 0 to 1: the first quad spans y 0 to 3 and meets it,
  // the second spans 4 to 7.
  VectorSet(fogs[1].bounds[0], 90, 0, -1);
  VectorSet(fogs[1].bounds[1], 100, 1, 1);
  world_t world{};
  world.numFogs = 2;
  world.fogs = fogs;
  rendererGlobals.world = &world;
  std::vector<polyVert_t> verts = Vertices(8);
  // Two quads: the first touches the fog volume, the second lies beyond it.
  RE_AddPolyToScene(quad_, 4, verts.data(), 2, verts.size());
  ASSERT_EQ(Counts().numPolys, 2);
  const srfPoly_t& first = Frame().polys[0];
  const srfPoly_t& second = Frame().polys[1];
  EXPECT_EQ(first.surfaceType, kSurfacePoly);
  EXPECT_EQ(first.shaderHandle, quad_);
  EXPECT_EQ(first.numVerts, 4);
  EXPECT_EQ(first.fogIndex, 1);
  EXPECT_EQ(second.fogIndex, 0);
  // The copies lie end to end in the frame's vertex array, so the second quad starts at 4 and its
  // last vertex is source vertex 7.
  EXPECT_EQ(second.verts, Frame().polyVerts + 4);
  EXPECT_EQ(second.verts[3].position[1], 7);
  rendererGlobals.world = nullptr;
}

TEST_P(Scene, PolygonsTheModuleCannotBackAreRefused) {
  std::vector<polyVert_t> verts = Vertices(30);
  // The fields are the vertices per polygon, the number of polygons and the length of the vertex
  // array. In the last case 3 times 0x40000000 is 3221225472, which in signed 32 bits would come
  // out as -1073741824 and pass a comparison with 30.
  struct Case {
    int numVerts, numPolys;
    std::size_t length;
  } cases[] = {
      {-1, 1, 30},         {0, 1, 30}, {2, 1, 30},
      {10000, 1, 30},      {4, 8, 30},  // 32 vertices from 30
      {3, 0x40000000, 30},              // the product overflows 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numVerts << " x " << c.numPolys);
    RE_AddPolyToScene(quad_, c.numVerts, verts.data(), c.numPolys, c.length);
    EXPECT_EQ(Counts().numPolys, 0);
  }
  // A length of 30 does not make up for a null pointer.
  RE_AddPolyToScene(quad_, 3, nullptr, 1, 30);
  EXPECT_EQ(Counts().numPolys, 0);
  RE_AddPolyToScene(0, 3, verts.data(), 1, 30);
  EXPECT_TRUE(capture.Contains("RE_AddPolyToScene: NULL poly shader"));
  // This entry point takes no length, so the caller answers for the array. It is the one call in
  // the test that adds a polygon.
  RE_AddOnePolyToScene(quad_, 3, verts.data());
  RE_AddPolyToScene(quad_, 9999, nullptr, 0, 0);  // no polygons: nothing to check
  EXPECT_EQ(Counts().numPolys, 1);
}

TEST_P(Scene, LightsNeedRealtimeLightingAndAPositiveRadiusAndIntensity) {
  const vec3_t origin = {1, 2, 3};
  RE_AddDynamicLightToScene(origin, 100, 1, 1, 1, 1, 0, 0);
  EXPECT_EQ(Counts().numLights, 0);
  // From here on lighting is enabled, so each refusal has its own cause: radius 0, intensity -1,
  // then r_drawDynamicLights at 0.
  glConfigExt.realtimeLighting = true;
  RE_AddDynamicLightToScene(origin, 0, 1, 1, 1, 1, 0, 0);
  RE_AddDynamicLightToScene(origin, 100, -1, 1, 1, 1, 0, 0);
  EXPECT_EQ(Counts().numLights, 0);
  Cvar_Set("r_drawDynamicLights", "0");
  RE_AddDynamicLightToScene(origin, 100, 1, 1, 1, 1, 0, 0);
  EXPECT_EQ(Counts().numLights, 0);
  Cvar_Set("r_drawDynamicLights", "1");

  // The final argument 1 makes the light inverse, which is stored as a negated scale: intensity 3
  // becomes -3.
  RE_AddDynamicLightToScene(origin, 100, 3, 0.5f, 0.25f, 1, 0, 1);
  RE_AddScaledLightToScene(origin, 50, 1, 1, 1);
  ASSERT_EQ(Counts().numLights, 2);
  const trRefLight_t& inverse = Frame().lights[0];
  EXPECT_EQ(inverse.type, RL_OMNI);
  EXPECT_EQ(inverse.scale, -3);
  EXPECT_TRUE(inverse.inverse);
  EXPECT_FALSE(inverse.castsNoShadows);
  EXPECT_TRUE(inverse.additiveBlend);
  EXPECT_EQ(inverse.rotation[3], 1);
  EXPECT_EQ(inverse.color[1], 0.25f);
  // -1 marks a light that is not tied to a range of entities; a restricted light holds an index
  // here.
  EXPECT_EQ(inverse.firstEntity, -1);
  const trRefLight_t& scaled = Frame().lights[1];
  EXPECT_EQ(scaled.scale, 2);  // r_lightScale
  EXPECT_EQ(scaled.radius, 50);
}

TEST_P(Scene, LightsWithInfiniteOrNaNValuesAreRefused) {
  glConfigExt.realtimeLighting = true;
  const float inf = std::numeric_limits<float>::infinity();
  // NaN compares false with every number, so a range test such as value <= 0 would let it through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const vec3_t origin = {1, 2, 3};
  // One bad component per origin, each on a different axis, so a check that skips an axis leaves a
  // light in the count.
  const vec3_t badOrigins[] = {{inf, 0, 0}, {0, nan, 0}, {0, 0, -inf}};
  for (const vec3_t& bad : badOrigins) RE_AddDynamicLightToScene(bad, 100, 1, 1, 1, 1, 0, 0);
  RE_AddDynamicLightToScene(origin, inf, 1, 1, 1, 1, 0, 0);
  RE_AddDynamicLightToScene(origin, 100, inf, 1, 1, 1, 0, 0);
  RE_AddDynamicLightToScene(origin, 100, 1, nan, 1, 1, 0, 0);
  RE_AddDynamicLightToScene(origin, 100, 1, 1, inf, 1, 0, 0);
  RE_AddDynamicLightToScene(origin, 100, 1, 1, 1, -inf, 0, 0);
  EXPECT_EQ(Counts().numLights, 0);
  // The same call with finite values is accepted, so the refusals above come from the values
  // alone.
  RE_AddDynamicLightToScene(origin, 100, 1, 1, 1, 1, 0, 0);
  EXPECT_EQ(Counts().numLights, 1);
}

TEST_P(Scene, RestrictedLightsCoverTheEntitiesAfterThem) {
  glConfigExt.realtimeLighting = true;
  const vec3_t origin = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    refEntity_t entity = Entity(float(i));
    RE_AddRefEntityToScene(&entity);
  }
  RE_AddDynamicLightToScene(origin, 100, 1, 1, 1, 1, 0, 2);
  // Entities 0 to 2 are already in, so the range starts at 3, the index the next entity will get.
  // lastEntity stays 0 until a later call closes the range.
  EXPECT_EQ(Frame().lights[0].firstEntity, 3);
  EXPECT_EQ(Frame().lights[0].lastEntity, 0);
  for (int i = 0; i < 2; ++i) {
    refEntity_t entity = Entity(float(i));
    RE_AddRefEntityToScene(&entity);
  }
  // The next light closes the range at the last entity added before it, even when refused.
  RE_AddDynamicLightToScene(origin, 0, 1, 1, 1, 1, 0, 2);
  // Five entities are in, so the range ends at index 4. The light with radius 0 is not stored,
  // which leaves lights[1] for the next call.
  EXPECT_EQ(Frame().lights[0].lastEntity, 4);
  RE_AddDynamicLightToScene(origin, 100, 1, 1, 1, 1, 0, 2);
  EXPECT_EQ(Frame().lights[1].firstEntity, 5);
  refEntity_t entity = Entity(9);
  RE_AddRefEntityToScene(&entity);
  RE_AddRefEntityToScene(&entity);
  // The scene's last light is closed by the view request.
  refdef_t view = View();
  RE_RenderScene(&view);
  EXPECT_EQ(Frame().lights[1].firstEntity, 5);
  // Seven entities are in by now, so the end is 6.
  EXPECT_EQ(Frame().lights[1].lastEntity, 6);
}

TEST_P(Scene, VisibilityTestSlots) {
  std::vector<qhandle_t> handles;
  for (int i = 0; i < kMaxVisTests; ++i) handles.push_back(RE_RegisterVisTest());
  EXPECT_EQ(handles.front(), 1);
  EXPECT_EQ(handles.back(), kMaxVisTests);
  EXPECT_EQ(RE_RegisterVisTest(), 0);
  EXPECT_TRUE(capture.Contains("RE_RegisterVisTest - MAX_VISTESTS hit"));
  // The second release of 5 and the two handles outside 1 to kMaxVisTests must change nothing, or
  // the count would no longer match the slots in use.
  RE_ReleaseVisTest(5);
  RE_ReleaseVisTest(5);
  RE_ReleaseVisTest(0);
  RE_ReleaseVisTest(kMaxVisTests + 1);
  EXPECT_EQ(rendererGlobals.numVisTestSlots, kMaxVisTests - 1);
  // All the other slots are taken, so the freed one is handed out again.
  EXPECT_EQ(RE_RegisterVisTest(), 5);
  EXPECT_EQ(RE_GetVisTestResult(0), 0);
  EXPECT_EQ(RE_GetVisTestResult(kMaxVisTests + 1), 0);
}

TEST_P(Scene, VisibilityTestsCarryTheirResultsAcrossFrames) {
  qhandle_t handle = RE_RegisterVisTest();
  const vec3_t position = {1, 2, 3};
  RE_AddVisTestToScene(handle, position, 4, 5);
  RE_AddVisTestToScene(0, position, 4, 5);  // ignored
  ASSERT_EQ(Counts().numVisTests, 1);
  EXPECT_TRUE(Frame().visTests[0].changed);
  EXPECT_EQ(Frame().numVisTests, 1);
  // The back end's measure, read back at the frame's end.
  Frame().visTests[0].result = 0.75f;
  int before = rendererGlobals.smpFrame;
  RE_BeginFrame();
  RE_EndFrame(nullptr, nullptr);
  if (GetParam()) {
    // Two records: the measured one comes back a frame later.
    EXPECT_NE(rendererGlobals.smpFrame, before);
    RE_BeginFrame();
    RE_EndFrame(nullptr, nullptr);
  }
  EXPECT_EQ(RE_GetVisTestResult(handle), 0.75f);
  RE_AddVisTestToScene(handle, position, 4, 5);
  // The handle comes back with the same arguments, so the test is not marked as changed and its
  // last result is carried into the new record.
  EXPECT_FALSE(Frame().visTests[0].changed);
  EXPECT_EQ(Frame().visTests[0].result, 0.75f);

  // One test is already in this frame, so the loop brings the attempts to kMaxVisTests + 2, two
  // more than fit.
  for (int i = 1; i < kMaxVisTests + 2; ++i) RE_AddVisTestToScene(handle, position, 4, 5);
  EXPECT_EQ(Counts().numVisTests, kMaxVisTests);
  EXPECT_TRUE(capture.Contains("RE_AddVisTestToScene - MAX_VISTESTS hit"));
}

TEST_P(Scene, TwoScenesInAFrameEachSeeOnlyTheirOwn) {
  // A portal entity: counted, but it adds no surface of its own.
  refEntity_t entity = Entity(50);
  entity.reType = RT_PORTALSURFACE;
  RE_AddRefEntityToScene(&entity);
  RE_AddRefEntityToScene(&entity);
  refdef_t view = View();
  RE_RenderScene(&view);
  EXPECT_EQ(rendererGlobals.refdef.numEntities, 2);
  RE_AddRefEntityToScene(&entity);
  // Cleared before the view: neither the entity nor the polygon reach it.
  std::vector<polyVert_t> verts = Vertices(3);
  RE_AddOnePolyToScene(quad_, 3, verts.data());
  RE_ClearScene();
  RE_AddRefEntityToScene(&entity);
  RE_RenderScene(&view);
  EXPECT_EQ(rendererGlobals.refdef.numEntities, 1);
  // Clearing a scene does not give its slots back: 0 and 1 belong to the first scene and 2 to the
  // cleared entity, so the second scene begins at 3.
  EXPECT_EQ(rendererGlobals.refdef.entities, Frame().entities + 3);
  EXPECT_EQ(rendererGlobals.refdef.numPolys, 0);
  EXPECT_EQ(rendererGlobals.frameSceneNum, 2);

  auto clears = QueuedOf<ClearBufferCommand>();
  ASSERT_EQ(clears.size(), 2u);
  EXPECT_EQ(clears[1]->viewParms.viewportWidth, 640);
  EXPECT_EQ(QueuedOf<RenderPostProcessCommand>().size(), 2u);
  // No surfaces: only the main pass of each view.
  auto views = QueuedOf<DrawViewCommand>();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_FALSE(views[0]->depthPass);
  EXPECT_EQ(views[1]->viewParms.sceneNumber, 2);
}

TEST_P(Scene, AViewNeedsAWorldUnlessItAsksForNone) {
  refdef_t view = View(0);
  EXPECT_EQ(TestSupport::DropMessage([&] { RE_RenderScene(&view); }),
            "R_RenderScene: NULL worldmodel");
  // The drop comes before any command is queued, so a refused view leaves nothing behind.
  EXPECT_TRUE(Queued().empty());
  view.flags = RDF_NOWORLDMODEL;
  EXPECT_EQ(TestSupport::DropMessage([&] { RE_RenderScene(&view); }), "");
  EXPECT_EQ(QueuedOf<ClearBufferCommand>().size(), 1u);

  // A world: the area mask is taken and its change noted.
  world_t world{};
  world.numFogs = 1;
  rendererGlobals.world = &world;
  view.flags = 0;
  // One bit is enough to differ from the mask held before. The second request repeats the mask and
  // so reports no change.
  view.areaMask[3] = 0x10;
  RE_RenderScene(&view);
  EXPECT_TRUE(rendererGlobals.refdef.areaMaskChanged);
  RE_RenderScene(&view);
  EXPECT_FALSE(rendererGlobals.refdef.areaMaskChanged);
  rendererGlobals.world = nullptr;
}

TEST_P(Scene, ViewportsAndTheTiledLightCommand) {
  glConfigExt.realtimeLighting = true;
  // With realtimeLighting on as well, the view request also queues a SetupLightsCommand.
  r_realtimeLightingRenderer.Set(1);
  refdef_t view = View();
  view.x = 10;
  view.y = 20;
  view.width = 100;
  view.height = 50;
  RE_RenderScene(&view);
  auto clears = QueuedOf<ClearBufferCommand>();
  ASSERT_EQ(clears.size(), 1u);
  const viewParameters_t& parms = clears[0]->viewParms;
  // The request counts y from the top and the viewport from the bottom: 20 + 50 = 70 from the top
  // of a 480 high screen gives 410. The opposite corner is then 10 + 100 = 110 across and 410 + 50
  // = 460 up.
  EXPECT_EQ(parms.viewportY, 480 - 70);
  EXPECT_EQ(parms.scissorY, 480 - 70);
  EXPECT_EQ(parms.viewportCorners[2][0], 110);
  EXPECT_EQ(parms.viewportCorners[2][1], 460);
  EXPECT_EQ(QueuedOf<SetupLightsCommand>().size(), 1u);
  // Off-screen captures take the negated y; an empty view renders no view but is cleared.
  view.flags |= RDF_NOCUBEMAP;
  view.width = 0;
  RE_RenderScene(&view);
  clears = QueuedOf<ClearBufferCommand>();
  EXPECT_EQ(clears[1]->viewParms.viewportY, -20);
  // The one view counted is the first request's; both requests are still in the same queue.
  EXPECT_EQ(QueuedOf<DrawViewCommand>().size(), 1u);
  r_realtimeLightingRenderer.Set(0);
}

TEST_P(Scene, CubeProbeFaceViews) {
  bspFog_t fog{};
  world_t world{};
  world.numFogs = 1;
  world.fogs = &fog;
  rendererGlobals.world = &world;
  cubemapProbe_t probes[3] = {};
  VectorSet(probes[2].origin, 7, 8, 9);
  rendererGlobals.cubeProbes = probes;
  rendererGlobals.numCubeProbes = 3;
  refdef_t view = View(0);

  // Negative, or probes not built: nothing more.
  Cvar_Set("r_showCubeProbeFace", "-1");
  glConfigExt.reflectionCubeMapsBuilt = true;
  RE_RenderScene(&view);
  Cvar_Set("r_showCubeProbeFace", "13");
  glConfigExt.reflectionCubeMapsBuilt = false;
  RE_RenderScene(&view);
  // Both requests queued their ordinary clear and no face view.
  EXPECT_EQ(QueuedOf<ClearBufferCommand>().size(), 2u);

  glConfigExt.reflectionCubeMapsBuilt = true;
  // The value is the probe times 6 plus the face, so 18 asks for probe 3, one past the last index,
  // and the request still queues its ordinary clear.
  Cvar_Set("r_showCubeProbeFace", "18");
  RE_RenderScene(&view);
  EXPECT_TRUE(capture.Contains("Cube probe face out of range! (3/3)"));
  EXPECT_EQ(QueuedOf<ClearBufferCommand>().size(), 3u);

  // 13: face 1 of probe 2.
  Cvar_Set("r_showCubeProbeFace", "13");
  view.time = 1234;
  RE_RenderScene(&view);
  // What was queued went to the back end before the face view.
  auto clears = QueuedOf<ClearBufferCommand>();
  ASSERT_EQ(clears.size(), 1u);
  const renderRefdef_t& face = clears[0]->refdef;
  EXPECT_EQ(face.flags, 0x180u);
  EXPECT_EQ(face.width, r_cubeProbeSize.Get());
  EXPECT_EQ(face.height, r_cubeProbeSize.Get());
  // A square view 90 degrees wide covers exactly one side of a cube around the probe.
  EXPECT_EQ(face.fovX, 90);
  EXPECT_EQ(face.time, 1234);
  EXPECT_EQ(face.viewOrigin[2], 9);
  // The face looks along -x with its left along -z and its up along -y. Forward × left gives that
  // up axis, so the view is not mirrored.
  EXPECT_EQ(face.viewAxis[0][0], -1);
  EXPECT_EQ(face.viewAxis[1][2], -1);
  EXPECT_EQ(face.viewAxis[2][1], -1);
  // The face view starts at 0 and is not turned over against the 480 high screen as an ordinary
  // view is.
  EXPECT_EQ(clears[0]->viewParms.viewportY, 0);
  rendererGlobals.world = nullptr;
}

TEST_P(Scene, NothingHappensBeforeRegistrationExceptVisibilityTests) {
  // Switched off after SetUp has made the shader, so the arguments below are valid and this flag
  // is the only reason to refuse them.
  rendererGlobals.registered = false;
  refEntity_t entity = Entity(1);
  RE_AddRefEntityToScene(&entity);
  std::vector<polyVert_t> verts = Vertices(3);
  RE_AddOnePolyToScene(quad_, 3, verts.data());
  refdef_t view = View();
  RE_RenderScene(&view);
  EXPECT_EQ(Counts().numEntities, 0);
  EXPECT_EQ(Counts().numPolys, 0);
  EXPECT_TRUE(Queued().empty());
  // Slots are handed out without regard to the flag, so the first handle is 1 as usual.
  EXPECT_EQ(RE_RegisterVisTest(), 1);
}

}  // namespace
