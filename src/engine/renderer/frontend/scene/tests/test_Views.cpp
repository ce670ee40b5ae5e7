// Views without GL: draw surfaces and their keys, the sort, the shader sort ranges, the companions,
// the view limit, the shadow split frustums, the blur vector, the unprojection and the bot debug
// draw.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/scene/tests/SceneFixture.h"
#include "engine/renderer/frontend/views/DebugDraw.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"
#include "engine/renderer/frontend/views/RenderView.h"
#include "engine/renderer/frontend/views/tests/BotDebugDrawStream.h"

namespace {

// Fixture for the view tests. A test adds polygons made from verts_, renders a scene and then
// reads the queued DrawViewCommand records, or it calls R_AddDrawSurf and R_RenderView directly
// after setting the globals these need.
class Views : public TestSupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The last two arguments are the shader's sort and its sorted position. The position goes into
    // the top bits of the sort key, so 5 puts opaque surfaces ahead of translucent ones at 7.
    opaque_ = &MakeShader("opaque", 3, 5);
    translucent_ = &MakeShader("translucent", 9, 7);
    verts_.resize(30);
    // Each vertex's y equals its index, so a test can tell a polygon by the y of its first vertex
    // after the sort has moved it.
    for (int i = 0; i < 30; ++i) VectorSet(verts_[std::size_t(i)].position, 100, float(i), 0);
  }
  void TearDown() override {
    // The cvars and the bot stream are globals that outlive the fixture. Left changed, they would
    // alter the next test's splits or debug drawing.
    SceneTest::TearDown();
    Cvar_Set("r_debugSurface", "0");
    Cvar_Set("r_parallelShadowSplits", "2");
    botDebugDrawStream.clear();
  }

  // The draw surfaces of the last main pass queued.
  std::vector<drawSurf_t> ViewSurfaces() {
    // A view queues its depth pass before its main pass, so the last command is the main pass of
    // the latest view.
    auto views = QueuedOf<DrawViewCommand>();
    if (views.empty()) return {};
    const viewParameters_t& parms = views.back()->viewParms;
    return {parms.drawSurfs, parms.drawSurfs + parms.numDrawSurfs};
  }
  // Null when no view is queued. Otherwise it points into the queued command itself, so addresses
  // in its drawSurfs array can be compared with companion pointers.
  const viewParameters_t* LastView() {
    auto views = QueuedOf<DrawViewCommand>();
    return views.empty() ? nullptr : &views.back()->viewParms;
  }

  // Takes three consecutive vertices from first, so first must not exceed 27 with the 30 vertices
  // of SetUp.
  void AddTriangle(const shader_t& shader, int first = 0) {
    RE_AddOnePolyToScene(shader.index, 3, verts_.data() + first);
  }

  // A main view of the world along +x whose visible bounds reach distance units ahead.
  static void RenderWorldViewReaching(world_t& world, float distance) {
    // The global keeps the address of the caller's world. Callers pass a local, so they must set
    // the global back to null before returning.
    rendererGlobals.world = &world;
    viewParameters_t parms{};
    for (int i = 0; i < 3; ++i) parms.camera.axis[i][i] = 1;
    VectorSet(parms.visibleBounds[1], distance, 0, 0);
    parms.fovX = parms.fovY = 90;
    // R_RenderView is called here without RE_RenderScene, so the draw surface array has to be
    // supplied by hand.
    rendererGlobals.refdef.drawSurfs = backEndData[0]->drawSurfs;
    R_RenderView(parms);
  }

  // Direct additions outside a view.
  void StartAdding() {
    // R_AddDrawSurf writes into this array and reads currentEntity. The entities base matters as
    // well: tests point currentEntity into it and expect the index to show up in the key.
    rendererGlobals.refdef.drawSurfs = backEndData[rendererGlobals.smpFrame]->drawSurfs;
    rendererGlobals.refdef.entities = backEndData[rendererGlobals.smpFrame]->entities;
    rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
  }

  shader_t* opaque_;
  shader_t* translucent_;
  std::vector<polyVert_t> verts_;
  // Draw surfaces refer to their geometry through a pointer to a leading int32_t type tag. For
  // surfaces that are added but not drawn, the tag alone is enough.
  int32_t surface_ = kSurfacePoly;
};

// Extracts bits bits of key starting at shift; for example, Field(0x50, 4, 3) is 5. The mask needs
// bits below 64, as a wider shift is undefined.
uint64_t Field(uint64_t key, int shift, int bits) { return (key >> shift) & ((1ull << bits) - 1); }

// Lightmap and entity are stored plus one, so 0 is left for no lightmap and for the world entity.
// Lightmap 600 becomes 601, and its low 9 bits are 601 - 512 = 89.
TEST_F(Views, SortKeyLayout) {
  StartAdding();
  struct Case {
    int lightmap, fog, entity;
    uint64_t lightmapField, entityField;
  } cases[] = {
      {-1, 0, -1, 0, 0},      // no lightmap, the world
      {0, 3, 0, 1, 1},        // lightmap 0 and the scene's first entity
      {600, 9000, 7, 89, 8},  // masked: 601 to 9 bits, 9000 to 13
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lightmap);
    rendererGlobals.currentEntity =
        c.entity < 0 ? &rendererGlobals.worldEntity : rendererGlobals.refdef.entities + c.entity;
    int index = R_AddDrawSurf(&surface_, opaque_, c.lightmap, c.fog, true, 4);
    const drawSurf_t& drawSurf = rendererGlobals.refdef.drawSurfs[index];
    EXPECT_EQ(Field(drawSurf.sortKey, 0, 16), uint64_t(index));
    // Only the key loses the high bits: 9000 is stored as 9000 - 8192 = 808, while the fogIndex
    // member checked below keeps 9000.
    EXPECT_EQ(Field(drawSurf.sortKey, kSortFogShift, kSortFogBits), uint64_t(c.fog) & 0x1fff);
    EXPECT_EQ(Field(drawSurf.sortKey, kSortEntityShift, kSortEntityBits), c.entityField);
    EXPECT_EQ(Field(drawSurf.sortKey, kSortLightmapShift, kSortLightmapBits), c.lightmapField);
    EXPECT_EQ(drawSurf.sortKey >> kSortShaderShift, 5u);
    EXPECT_TRUE(drawSurf.worldSurface);
    EXPECT_EQ(drawSurf.portalIndex, 4);
    EXPECT_EQ(drawSurf.fogIndex, c.fog);
    EXPECT_EQ(drawSurf.entity, rendererGlobals.currentEntity);
  }
  // Translucent: the index reversed in 16 bits, so that index 0 sorts last as well.
  int index = R_AddDrawSurf(&surface_, translucent_, -1, 0, false, -1);
  EXPECT_EQ(Field(rendererGlobals.refdef.drawSurfs[index].sortKey, 0, 16),
            uint64_t(uint16_t(~index)));
}

// Translucent polygons are added first and still come out last, because sorted position 5 outranks
// 7 in the key. Among them the inverted index decides: indices 0, 1, 2 become 65535, 65534, 65533,
// which gives the order 2, 1, 0.
TEST_F(Views, TranslucentSurfacesComeOutInReverseOrderOpaqueInOrder) {
  for (int i = 0; i < 3; ++i) AddTriangle(*translucent_, i);
  for (int i = 0; i < 3; ++i) AddTriangle(*opaque_, 10 + i);
  refdef_t view = View();
  RE_RenderScene(&view);
  std::vector<drawSurf_t> surfaces = ViewSurfaces();
  ASSERT_EQ(surfaces.size(), 6u);
  auto firstVertexY = [](const drawSurf_t& s) {
    return reinterpret_cast<const srfPoly_t*>(s.surface)->verts[0].position[1];
  };
  const float expected[6] = {10, 11, 12, 2, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(firstVertexY(surfaces[std::size_t(i)]), expected[i]);
  // Keys must differ strictly, since the index in the low bits breaks ties between surfaces of the
  // same shader, entity, fog and lightmap.
  for (std::size_t i = 1; i < surfaces.size(); ++i) {
    EXPECT_LT(surfaces[i - 1].sortKey, surfaces[i].sortKey);
  }
  // Both passes, and the polygons belong to the world entity without lightmap.
  EXPECT_EQ(QueuedOf<DrawViewCommand>().size(), 2u);
  EXPECT_TRUE(QueuedOf<DrawViewCommand>()[0]->depthPass);
  EXPECT_EQ(surfaces[0].entity, &rendererGlobals.worldEntity);
  EXPECT_EQ(Field(surfaces[0].sortKey, kSortLightmapShift, kSortLightmapBits), 0u);
}

TEST_F(Views, DepthAndFogCompanionsFollowTheirSurfacesThroughTheSort) {
  shader_t& depth = MakeShader("opaque$depth", 2, 1);
  shader_t& fog = MakeShader("<fogLE>", 9, 6);
  opaque_->depthPassShader = &depth;
  opaque_->fogPassShader = &fog;
  bspFog_t fogs[2] = {};
  // The box holds the triangle at x = 100, y = 0 to 2, z = 0. Entry 0 stays zeroed and cannot hold
  // it, so the fog index found is 1.
  VectorSet(fogs[1].bounds[0], 0, 0, -10);
  VectorSet(fogs[1].bounds[1], 200, 200, 10);
  world_t world{};
  world.numFogs = 2;
  world.fogs = fogs;
  rendererGlobals.world = &world;

  AddTriangle(*opaque_, 0);
  // Flags of 0 ask for a view of the world, which drops unless rendererGlobals.world is set first.
  refdef_t view = View(0);
  RE_RenderScene(&view);
  std::vector<drawSurf_t> surfaces = ViewSurfaces();
  ASSERT_EQ(surfaces.size(), 3u);
  // depth (sorted 1), opaque (5), fog (6)
  const viewParameters_t& parms = *LastView();
  // Companion pointers are addresses in the frame's own array, so they are compared with this
  // pointer and not with the copies in surfaces. They must name the places after the sort: the
  // opaque surface is added first but ends up at index 1.
  const drawSurf_t* sorted = parms.drawSurfs;
  EXPECT_EQ(sorted[0].shader, &depth);
  EXPECT_TRUE(sorted[0].companion);
  EXPECT_EQ(sorted[0].fogIndex, 0);
  // A field of 1 stands for lightmap 0, although the polygon itself has no lightmap.
  EXPECT_EQ(Field(sorted[0].sortKey, kSortLightmapShift, kSortLightmapBits), 1u);
  EXPECT_EQ(sorted[1].shader, opaque_);
  EXPECT_FALSE(sorted[1].companion);
  EXPECT_EQ(sorted[1].depthCompanion, &sorted[0]);
  EXPECT_EQ(sorted[1].fogCompanion, &sorted[2]);
  EXPECT_EQ(sorted[2].shader, &fog);
  EXPECT_EQ(sorted[2].fogIndex, 1);
  EXPECT_EQ(sorted[2].portalIndex, -1);
  EXPECT_EQ(sorted[0].surface, sorted[1].surface);

  // A shader that turns its fog pass off gets only the depth companion.
  opaque_->noFog = true;
  // Earlier polygons do not carry over into the next scene, so the count of 2 is this triangle and
  // its depth companion.
  AddTriangle(*opaque_, 0);
  RE_RenderScene(&view);
  EXPECT_EQ(ViewSurfaces().size(), 2u);
  // world is a local, so the global must not keep its address after the test.
  rendererGlobals.world = nullptr;
}

// sortStart[k] is the index of the first surface whose sort is k or more, so sort k occupies
// sortStart[k] up to sortStart[k + 1]. This needs sorted positions that rise with the sorts, as 2,
// 5, 9 do here for sorts 1, 3, 16.
TEST_F(Views, SortStartsBoundEachShaderSort) {
  shader_t& portal = MakeShader("portal", 1, 2);
  shader_t& blend = MakeShader("blend", 16, 9);
  AddTriangle(blend);
  AddTriangle(*opaque_);
  AddTriangle(portal);
  AddTriangle(*opaque_);
  refdef_t view = View();
  RE_RenderScene(&view);
  const viewParameters_t& parms = *LastView();
  ASSERT_EQ(parms.numDrawSurfs, 4);
  // Sort 1 at [0, 1), sort 3 at [1, 3), sort 16 at [3, 4).
  const int expected[kShaderSortStarts] = {0, 0, 1, 1, 3, 3, 3, 3, 3, 3, 3, 3,
                                           3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4};
  for (int k = 0; k < kShaderSortStarts; ++k) EXPECT_EQ(parms.sortStart[k], expected[k]) << k;
}

TEST_F(Views, ABadShaderSortDrops) {
  shader_t& bad = MakeShader("textures/broken", 0, 0);
  // Adding the polygon is accepted; the drop comes only when the scene is rendered.
  AddTriangle(bad);
  refdef_t view = View();
  EXPECT_EQ(TestSupport::DropMessage([&] { RE_RenderScene(&view); }),
            "Shader 'textures/broken'with sort == SS_BAD");
}

TEST_F(Views, TheEleventhViewOfASceneIsSkipped) {
  AddTriangle(*opaque_);
  refdef_t view = View();
  RE_RenderScene(&view);
  EXPECT_EQ(rendererGlobals.sceneViewIndex, 0);
  // The finished view is copied as a template for the repeats, and the recursion depth is reset so
  // that each one starts as a top-level view.
  viewParameters_t parms = rendererGlobals.viewParms;
  parms.recursionDepth = 0;
  // Each view queues its depth pass and its main pass.
  int queued = int(QueuedOf<DrawViewCommand>().size());
  ASSERT_EQ(queued, 2);
  // Starts at 1 because RE_RenderScene has already used view 0. The tenth view still fits without
  // a warning, which leaves 20 commands.
  for (int i = 1; i < kMaxViews; ++i) R_RenderView(parms);
  EXPECT_EQ(int(QueuedOf<DrawViewCommand>().size()), 2 * kMaxViews);
  EXPECT_FALSE(capture.Contains("MAX_VIEWS"));
  R_RenderView(parms);
  EXPECT_TRUE(
      capture.Contains("MAX_VIEWS (10) hit. Don't add more mirrors or portals. Skipping view ..."));
  EXPECT_EQ(int(QueuedOf<DrawViewCommand>().size()), 2 * kMaxViews);
}

TEST_F(Views, TheFramesDrawSurfacesAreSharedAndRefusedWhenFull) {
  StartAdding();
  opaque_->depthPassShader = &MakeShader("opaque$depth", 2, 1);
  rendererGlobals.refdef.numDrawSurfs = kMaxDrawSurfs - 3;
  // The surface takes entry max - 3 and its depth companion max - 2. The second call therefore
  // gets max - 1 for its surface and finds no room for the companion, whose pointer stays null.
  EXPECT_EQ(R_AddDrawSurf(&surface_, opaque_, -1, 0, false, -1), kMaxDrawSurfs - 3);
  // The surface fits, its companion takes the last entry; the next is refused.
  EXPECT_EQ(R_AddDrawSurf(&surface_, opaque_, -1, 0, false, -1), kMaxDrawSurfs - 1);
  EXPECT_EQ(rendererGlobals.refdef.drawSurfs[kMaxDrawSurfs - 1].depthCompanion, nullptr);
  EXPECT_EQ(R_AddDrawSurf(&surface_, opaque_, -1, 0, false, -1), -1);
  EXPECT_EQ(R_AddDrawSurf(&surface_, opaque_, -1, 0, false, -1), -1);
  EXPECT_EQ(rendererGlobals.refdef.numDrawSurfs, kMaxDrawSurfs);
  // The message is logged once, however many additions are refused after it.
  EXPECT_EQ(capture.CountContaining("draw surfaces are used up"), 1);
}

TEST_F(Views, ShadowSplitsWithoutSplitsEndAtTheWeightedFarDistance) {
  Cvar_Set("r_parallelShadowSplits", "0");
  // The queue is started again after the cvar change, and the assertion below stops the test if
  // the setting has not taken effect.
  TestSupport::StartQueueWithoutGL(*rendererGlobals.defaultShader);
  ASSERT_EQ(r_parallelShadowSplits->integer, 0);
  world_t world{};
  world.numFogs = 1;
  RenderWorldViewReaching(world, 1000);
  const viewParameters_t& view = rendererGlobals.viewParms;
  EXPECT_NEAR(view.farDistance, 1000, 1e-3f);
  float w = 0.9f;
  // Frustum set 0 is the whole view and set 1 the first split. Planes 0 to 3 are the sides, 4 is
  // near and 5 is far. The far plane faces back towards the viewer, so its dist is negative.
  const plane_t& far = view.frustumSets[1][5];
  EXPECT_EQ(far.normal[0], -1);
  // With w = 0.9 the far plane lies at (0.9045 + 0.1) * 1000 = 1004.5, slightly beyond the view's
  // own far distance.
  EXPECT_NEAR(-far.dist, (1.005f * w + 1 - w) * 1000, 1e-2f);
  // The split frustum keeps the view's sides and near plane.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(view.frustumSets[1][i].dist, view.frustumSets[0][i].dist);
  rendererGlobals.world = nullptr;
}

TEST_F(Views, ShadowSplitsDivideTheDepth) {
  world_t world{};
  world.numFogs = 1;
  RenderWorldViewReaching(world, 3000);
  const viewParameters_t& view = rendererGlobals.viewParms;
  // Three frustums for two splits: each ends where the next begins, less half a percent.
  for (int i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    float split = view.shadowSplitDistances[i - 1];
    EXPECT_GT(split, view.nearDistance);
    EXPECT_LT(split, view.farDistance);
    EXPECT_NEAR(-view.frustumSets[i][5].dist, split, 1e-2f);
    // Neighbouring splits overlap so that no gap opens between them: if one ends at 1000, the next
    // begins at 995.
    EXPECT_NEAR(view.frustumSets[i + 1][4].dist, 0.995f * split, 1e-2f);
  }
  EXPECT_LT(view.shadowSplitDistances[0], view.shadowSplitDistances[1]);
  rendererGlobals.world = nullptr;
}

TEST_F(Views, TheBlurVectorTurnsIntoEyeSpace) {
  refdef_t view = View();
  VectorSet(view.blurVector, 1, 0, 0);  // forward
  RE_RenderScene(&view);
  // Forward is -z in eye space, negated: +z.
  EXPECT_NEAR(rendererGlobals.refdef.blurVector[0], 0, 1e-6f);
  EXPECT_NEAR(rendererGlobals.refdef.blurVector[2], 1, 1e-6f);
  VectorSet(view.blurVector, 0, 1, 0);  // left is -x
  RE_RenderScene(&view);
  // Unlike z, x keeps its eye-space sign.
  EXPECT_NEAR(rendererGlobals.refdef.blurVector[0], -1, 1e-6f);
}

TEST_F(Views, AFullWindowViewUnprojectsItsCornersOntoItsNearCorners) {
  refdef_t view = View();
  // An origin away from zero makes the check depend on the view's translation as well as its
  // rotation.
  VectorSet(view.viewOrigin, 5, 6, 7);
  RE_RenderScene(&view);
  const viewParameters_t& parms = rendererGlobals.viewParms;
  matrix_t clip;
  MatrixMultiply(parms.projectionMatrix, parms.worldOrientation.viewMatrix, clip);
  plane_t planes[kFrustumPlanes];
  R_SetupFrustumFromMatrix(clip, planes);
  vec4_t asVectors[kFrustumPlanes];
  // R_CalcFrustumNearCorners takes planes as four-component vectors, with the distance in the last
  // one.
  for (int i = 0; i < kFrustumPlanes; ++i) {
    VectorCopy(planes[i].normal, asVectors[i]);
    asVectors[i][3] = planes[i].dist;
  }
  vec3_t nearCorners[4];
  R_CalcFrustumNearCorners(asVectors, nearCorners);
  // Window corners, bottom-left origin: (0, h) is the left top.
  const float window[4][2] = {{0, 480}, {640, 480}, {640, 0}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    // Window depth 0 is the near plane. The result is homogeneous, so it has to be divided by its
    // w before it is compared.
    const vec4_t point = {window[i][0], window[i][1], 0, 1};
    vec4_t world;
    MatrixTransformVec4(parms.unprojectionMatrix, point, world);
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_NEAR(world[axis] / world[3], nearCorners[i][axis], 1e-3f);
  }
}

using Stream = TestSupport::BotDebugDrawStream;

// Feeds a byte stream through the global botDebugDrawStream into a rendered view and checks the
// batches and vertices recorded from it.
class BotDebugDraw : public Views {
 protected:
  // Returns the drop message, or an empty string when the scene renders without a drop.
  std::string Draw(const Stream& stream) {
    Cvar_Set("r_debugSurface", "1");
    botDebugDrawStream = stream.bytes;
    // Each draw as the first view of a frame.
    R_CurrentDebugDraw().batches.clear();
    R_CurrentDebugDraw().vertexes.clear();
    refdef_t view = View();
    return TestSupport::DropMessage([&] { RE_RenderScene(&view); });
  }
  // Bound once when the fixture is constructed, before SetUp runs. Tests read it after Draw, which
  // clears and refills the same record.
  const DebugDrawRecording& recording = R_CurrentDebugDraw();
};

TEST_F(BotDebugDraw, BatchesAndTheirVertices) {
  Stream stream;
  stream.Begin(1, 2.5f)
      .Vertex({1, 0, 0}, 0xff0000ff)
      .TexturedVertex({2, 1, 2}, 7, 0.25f, 0.5f)
      .Vertex({3, 0, 0}, 9);
  // The depth switch comes after the vertices but before the end, and it still applies to the
  // whole open batch.
  stream.U8(2).U8(0).U8(1);                                         // depth writes off, then end
  // Opcode 5 ends the stream, so the last begin is not read and only two batches result.
  stream.Begin(0, 4).Vertex({5, 0, 0}, 1).U8(1).U8(5).Begin(2, 1);  // nothing after opcode 5
  EXPECT_EQ(Draw(stream), "");
  ASSERT_EQ(recording.batches.size(), 2u);
  const DebugDrawBatch& lines = recording.batches[0];
  EXPECT_EQ(lines.kind, debugDrawKind_t::LINES);
  EXPECT_EQ(lines.size, 2.5f);
  EXPECT_FALSE(lines.depthWrite);
  EXPECT_EQ(lines.numVertexes, 3);
  EXPECT_EQ(recording.vertexes[0].color, 0xff0000ffu);
  EXPECT_EQ(recording.vertexes[1].position[2], 2);
  EXPECT_EQ(recording.vertexes[1].texCoord[0], 0.25f);
  // A plain vertex keeps the texture coordinates of the one before.
  EXPECT_EQ(recording.vertexes[2].texCoord[1], 0.5f);
  EXPECT_EQ(recording.batches[1].kind, debugDrawKind_t::POINTS);
  // Batches share one vertex array, so the points start after the three line vertices.
  EXPECT_EQ(recording.batches[1].firstVertex, 3);
}

TEST_F(BotDebugDraw, FullBatchesSplitOnWholePrimitives) {
  Stream stream;
  stream.Begin(1, 1);
  for (int i = 0; i < 10000; ++i) stream.Vertex({float(i), 0, 0}, 0);
  stream.U8(1);
  EXPECT_EQ(Draw(stream), "");
  ASSERT_EQ(recording.batches.size(), 2u);
  // A line batch must hold an even number of vertices. The split comes at 9998, and the remaining
  // pair goes into a second batch that keeps the kind.
  EXPECT_EQ(recording.batches[0].numVertexes, 9998);
  EXPECT_EQ(recording.batches[1].numVertexes, 2);
  EXPECT_EQ(recording.batches[1].kind, debugDrawKind_t::LINES);
  // A begin while a batch is open ends it first.
  Stream open;
  // The quad batch holds a single vertex and has no end of its own, yet it is recorded.
  open.Begin(3, 1).Vertex({0, 0, 0}, 0).Begin(2, 1).Vertex({1, 0, 0}, 0).U8(1);
  EXPECT_EQ(Draw(open), "");
  ASSERT_EQ(recording.batches.size(), 2u);
  EXPECT_EQ(recording.batches[0].kind, debugDrawKind_t::QUADS);
}

TEST_F(BotDebugDraw, MalformedStreams) {
  Stream truncated;
  // A vertex needs three coordinates and a colour. Only two floats follow opcode 3, so reading
  // runs past the end and drops.
  truncated.Begin(1, 1).U8(3).F(1).F(2);
  EXPECT_EQ(Draw(truncated), "IPC: Unexpected end of message");

  // An unknown opcode 9 and a batch kind of 4, past the last kind 3, are only logged. The scene
  // goes on and no batch is kept, not even for the vertex already read.
  for (const Stream& malformed :
       {Stream().U8(9), Stream().Begin(4, 1).Vertex({1, 0, 0}, 1).U8(1)}) {
    // Without this, the message of the first stream would satisfy the check for the second.
    capture.Clear();
    EXPECT_EQ(Draw(malformed), "");
    EXPECT_TRUE(capture.Contains("malformed bot debug draw commands"));
    EXPECT_TRUE(recording.batches.empty());
  }
  // Off, nothing is read.
  Cvar_Set("r_debugSurface", "0");
  // The truncated stream would drop if it were read, so an empty message shows that it was left
  // alone. Draw is not used here because it turns the cvar on.
  botDebugDrawStream = truncated.bytes;
  refdef_t view = View();
  EXPECT_EQ(TestSupport::DropMessage([&] { RE_RenderScene(&view); }), "");
}

}  // namespace
