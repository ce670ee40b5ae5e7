// World visibility on a loaded map-writer map: the leaf of a point, the PVS tests, the five
// cluster slots with their reuse and invalidation, the area mask and the surfaces a view adds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/renderer/commands/Frame.h"
#include "engine/renderer/frontend/scene/tests/SceneFixture.h"
#include "engine/renderer/frontend/views/WorldVisibility.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

// Rooms A (area 0, cluster 0), B and C (area 1, clusters 1 and 2), the door (cluster 3) joining A
// and B: A sees B, never C.
constexpr vec3_t kInA = {-144, 96, 100};
constexpr vec3_t kInB = {128, 96, 100};
constexpr vec3_t kInC = {384, 0, 64};
constexpr vec3_t kInDoor = {-8, 0, 48};
constexpr vec3_t kInSolid = {-1000, 0, 64};

shader_t* surfaceShader = nullptr;
shader_t* FindShader(const char*, int) { return surfaceShader; }

class WorldVisibility : public TestSupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    R_ModelInit();
    surfaceShader = &MakeShader("wall", 3, 1);
    const WorldLoadSettings settings{0, 1, false, true, nullptr, FindShader};
    R_LoadWorldFromBytes(world_, "maps/test.bsp", MapWriter::WriteBsp(CmTest::TwoAreaMap()), "",
                         settings, nullptr);
    rendererGlobals.world = &world_;
    R_ResetVisibility();
  }
  void TearDown() override {
    for (const char* name : {"r_lockpvs", "r_novis", "r_showCluster", "r_nocull"}) {
      Cvar_Set(name, "0");
    }
    R_ResetVisibility();
    SceneTest::TearDown();
  }

  // Renders one scene from origin looking along +x, hiding the areas of hiddenAreas.
  void ViewFrom(const vec3_t origin, uint32_t hiddenAreas = 0) {
    RE_BeginFrame();
    refdef_t view = View(0);
    VectorCopy(origin, view.viewOrigin);
    view.areaMask[0] = uint8_t(hiddenAreas);
    RE_ClearScene();
    RE_RenderScene(&view);
    RE_EndFrame(nullptr, nullptr);
  }

  // The world surfaces the view from origin draws.
  std::set<const int32_t*> SurfacesFrom(const vec3_t origin, uint32_t hiddenAreas = 0,
                                        uint32_t flags = 0) {
    RE_BeginFrame();
    refdef_t view = View(flags);
    VectorCopy(origin, view.viewOrigin);
    view.areaMask[0] = uint8_t(hiddenAreas);
    RE_ClearScene();
    RE_RenderScene(&view);
    std::set<const int32_t*> found;
    const auto views = QueuedOf<DrawViewCommand>();
    if (!views.empty()) {
      const viewParameters_t& parms = views.front()->viewParms;
      for (int i = 0; i < parms.numDrawSurfs; ++i) {
        const drawSurf_t& drawSurf = parms.drawSurfs[i];
        if (drawSurf.worldSurface && !drawSurf.companion) found.insert(drawSurf.surface);
      }
    }
    RE_EndFrame(nullptr, nullptr);
    return found;
  }
  // The surfaces of the leaves in the clusters given.
  std::set<const int32_t*> SurfacesOfClusters(std::initializer_list<int> clusters) {
    std::set<const int32_t*> found;
    for (int i = world_.numDecisionNodes; i < world_.numNodes; ++i) {
      const bspNode_t& leaf = world_.nodes[i];
      if (std::ranges::find(clusters, leaf.cluster) == clusters.end()) continue;
      for (int j = 0; j < leaf.numMarkSurfaces; ++j) {
        const int surface = world_.markSurfaces[leaf.firstMarkSurface + j];
        found.insert(reinterpret_cast<const int32_t*>(world_.surfaces[surface].data));
      }
    }
    return found;
  }

  // Offers a face on the plane x = 0 facing +x, seen from x = viewX; true when it became a draw
  // surface.
  bool FaceDrawnFrom(float viewX, faceCull_t cull, surfaceType_t type = SF_FACE) {
    shader_t& shader = MakeShader("face", 3, 2);
    shader.cull = cull;
    srfTriangles_t face{};
    face.surfaceType = type;
    VectorSet(face.plane.normal, 1, 0, 0);
    bspSurface_t surface{};
    surface.viewCount = -1;
    surface.shader = &shader;
    surface.portalNum = -1;
    surface.data = &face.surfaceType;
    rendererGlobals.refdef.drawSurfs = backEndData[0]->drawSurfs;
    rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
    VectorSet(rendererGlobals.orientation.viewOrigin, viewX, 0, 0);
    // A view of no world only starts a new view stamp.
    rendererGlobals.world = nullptr;
    R_MarkLeaves();
    rendererGlobals.world = &world_;
    const int before = rendererGlobals.refdef.numDrawSurfs;
    EXPECT_EQ(R_AddBrushSurface(&surface, 0, -1, 0), 1);
    EXPECT_EQ(R_AddBrushSurface(&surface, 0, -1, 0), 0);
    return rendererGlobals.refdef.numDrawSurfs > before;
  }

  bool LeafMarked(const vec3_t point) {
    const VisibilitySlots& slots = R_VisibilitySlots();
    return R_PointInLeaf(point)->visCounts[slots.current] == slots.visitCounts[slots.current];
  }

  world_t world_{};
};

TEST_F(WorldVisibility, PointsFindTheirLeavesAndThePvsAnswersBetweenThem) {
  EXPECT_EQ(R_PointInLeaf(kInA)->cluster, 0);
  EXPECT_EQ(R_PointInLeaf(kInB)->cluster, 1);
  EXPECT_EQ(R_PointInLeaf(kInC)->cluster, 2);
  EXPECT_EQ(R_PointInLeaf(kInSolid)->cluster, -1);
  EXPECT_EQ(R_PointsVisible(kInA, kInB), 1);
  EXPECT_EQ(R_PointsVisible(kInA, kInC), 0);
  // What B sees (C) is visible from what A sees.
  EXPECT_EQ(R_PointsVisibleExtended(kInA, kInC), 1);
  // Outside every cluster, either point gives the all-visible answer.
  EXPECT_EQ(R_PointsVisible(kInSolid, kInC), 1);
  EXPECT_EQ(R_PointsVisible(kInA, kInSolid), 1);

  world_.vis = nullptr;
  world_.visClusters = nullptr;
  EXPECT_EQ(R_PointsVisible(kInA, kInC), 1);
  EXPECT_EQ(R_PointsVisibleExtended(kInA, kInC), 1);

  rendererGlobals.world = nullptr;
  EXPECT_EQ(TestSupport::DropMessage([] { R_PointInLeaf(kInA); }), "R_PointInLeaf: bad model");
}

TEST_F(WorldVisibility, AnyPointFindsALeafAndAnAnswer) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::array<float, 3>> points = {
      {nan, nan, nan}, {inf, -inf, inf}, {-inf, inf, -inf}, {1e30f, -1e30f, 1e30f},
      {nan, 0, 64},    {0, inf, 64},     {-1e38f, 0, 0},
  };
  std::mt19937 random(39);
  std::uniform_real_distribution<float> coordinate(-2000, 2000);
  for (int i = 0; i < 200; ++i) points.push_back({coordinate(random), coordinate(random), 0});
  for (const auto& point : points) {
    const bspNode_t* leaf = R_PointInLeaf(point.data());
    ASSERT_NE(leaf->contents, -1);
    EXPECT_GE(leaf->cluster, -1);
    EXPECT_LT(leaf->cluster, world_.numClusters);
    for (const auto& other :
         {points.front(), point, std::array<float, 3>{kInA[0], kInA[1], kInA[2]}}) {
      EXPECT_GE(R_PointsVisible(point.data(), other.data()), 0);
      EXPECT_LE(R_PointsVisibleExtended(other.data(), point.data()), 1);
    }
  }
}

TEST_F(WorldVisibility, AViewMarksWhatItsClusterSees) {
  ViewFrom(kInA);
  EXPECT_TRUE(LeafMarked(kInA));
  EXPECT_TRUE(LeafMarked(kInB));
  EXPECT_FALSE(LeafMarked(kInC));
  EXPECT_EQ(rendererGlobals.viewCluster, 0);

  // From solid space every leaf that is not solid counts as visible, also right after the slots
  // were invalidated.
  ViewFrom(kInSolid);
  EXPECT_TRUE(LeafMarked(kInC));
  ViewFrom(kInA, 1u << 1);
  ViewFrom(kInSolid, 1u << 1);
  EXPECT_TRUE(LeafMarked(kInC));

  Cvar_Set("r_novis", "1");
  ViewFrom(kInB);
  EXPECT_TRUE(LeafMarked(kInA));
  EXPECT_TRUE(LeafMarked(kInC));
}

TEST_F(WorldVisibility, FiveSlotsAreReusedInTurn) {
  const vec3_t* places[] = {&kInA, &kInB, &kInC, &kInDoor, &kInSolid};
  for (const vec3_t* place : places) ViewFrom(*place);
  const VisibilitySlots& slots = R_VisibilitySlots();
  // The first update goes to the slot after slot 0, so the fifth wraps around to it.
  EXPECT_EQ(slots.current, 0);
  EXPECT_EQ(std::vector<int>(slots.clusters, slots.clusters + kVisSlots),
            (std::vector<int>{-1, 0, 1, 2, 3}));
  const std::vector<int> counts(slots.visitCounts, slots.visitCounts + kVisSlots);

  // A cached cluster is found again without re-marking, quietly while r_showCluster is off.
  ViewFrom(kInB);
  EXPECT_EQ(slots.current, 2);
  EXPECT_EQ(std::vector<int>(slots.visitCounts, slots.visitCounts + kVisSlots), counts);
  EXPECT_TRUE(LeafMarked(kInC));

  // Switching r_showCluster forces one re-marking into the next slot, which logs it.
  Cvar_Set("r_showCluster", "1");
  ViewFrom(kInB);
  EXPECT_EQ(slots.current, 3);
  EXPECT_EQ(slots.clusters[3], 1);
  EXPECT_EQ(slots.visitCounts[3], counts[3] + 1);
  ViewFrom(kInA);
  EXPECT_EQ(slots.current, 1);
  ViewFrom(kInA);
  EXPECT_EQ(capture.CountContaining("update cluster:1  area:1  index:3"), 1);
  EXPECT_EQ(capture.CountContaining("found cluster:0  area:0  index:1"), 1);
}

TEST_F(WorldVisibility, AHiddenAreaInvalidatesTheSlotsAndStaysUnmarked) {
  ViewFrom(kInA);
  ViewFrom(kInB);
  ViewFrom(kInA, 1u << 1);
  const VisibilitySlots& slots = R_VisibilitySlots();
  EXPECT_EQ(slots.current, 0);
  EXPECT_EQ(std::vector<int>(slots.clusters, slots.clusters + kVisSlots),
            (std::vector<int>{0, kEmptyVisSlot, kEmptyVisSlot, kEmptyVisSlot, kEmptyVisSlot}));
  EXPECT_TRUE(LeafMarked(kInA));
  EXPECT_FALSE(LeafMarked(kInB));
}

TEST_F(WorldVisibility, LockedPvsKeepsTheLastMarking) {
  ViewFrom(kInA);
  Cvar_Set("r_lockpvs", "1");
  ViewFrom(kInC);
  EXPECT_EQ(R_VisibilitySlots().clusters[R_VisibilitySlots().current], 0);
  EXPECT_FALSE(LeafMarked(kInC));
}

TEST_F(WorldVisibility, AHiddenAreaTakesItsRoomsSurfacesOffTheView) {
  // Without the frustum, a view from A draws what its PVS holds: A, the door and B, never C.
  Cvar_Set("r_nocull", "1");
  EXPECT_EQ(SurfacesFrom(kInA), SurfacesOfClusters({0, 1, 3}));
  EXPECT_EQ(SurfacesFrom(kInA, 1u << 1), SurfacesOfClusters({0, 3}));
  EXPECT_EQ(SurfacesFrom(kInA), SurfacesOfClusters({0, 1, 3}));
}

TEST_F(WorldVisibility, AWorldReloadedInPlaceIsMarkedAfresh) {
  // A map change loads into the same world record: the cached cluster must not keep the old
  // load's marks, or the new world draws nothing from where the last view stood.
  Cvar_Set("r_nocull", "1");
  const std::set<const int32_t*> before = SurfacesFrom(kInA);
  ASSERT_FALSE(before.empty());
  const WorldLoadSettings settings{0, 1, false, true, nullptr, FindShader};
  R_LoadWorldFromBytes(world_, "maps/test.bsp", MapWriter::WriteBsp(CmTest::TwoAreaMap()), "",
                       settings, nullptr);
  EXPECT_EQ(SurfacesFrom(kInA), SurfacesOfClusters({0, 1, 3}));
}

TEST_F(WorldVisibility, TheFrustumLeavesOutWhatIsBehindTheViewer) {
  // From B along +x, A's room lies behind the viewer.
  const std::set<const int32_t*> fromB = SurfacesFrom(kInB);
  EXPECT_FALSE(fromB.empty());
  const std::set<const int32_t*> inA = SurfacesOfClusters({0});
  const auto drawnOfA = [&inA](const std::set<const int32_t*>& drawn) {
    return std::ranges::count_if(inA, [&drawn](const int32_t* s) { return drawn.contains(s); });
  };
  EXPECT_EQ(drawnOfA(fromB), 0);
  Cvar_Set("r_nocull", "1");
  EXPECT_EQ(drawnOfA(SurfacesFrom(kInB)), std::ssize(inA));
}

TEST_F(WorldVisibility, AFixedLeafSetViewKeepsTheLeavesItCollected) {
  Cvar_Set("r_nocull", "1");
  EXPECT_EQ(SurfacesFrom(kInA, 1u << 1, RDF_NOVIS), SurfacesOfClusters({0, 3}));
  EXPECT_GT(world_.numFixedLeaves, 0);
  // From C the view still shows what was collected from A, and nothing of C.
  EXPECT_EQ(SurfacesFrom(kInC, 0, RDF_NOVIS), SurfacesOfClusters({0, 3}));
}

TEST_F(WorldVisibility, FacesArePlaneCulledByTheirShadersSides) {
  struct Case {
    float viewX;
    faceCull_t cull;
    bool drawn;
  } cases[] = {
      {-8, faceCull_t::FRONT_SIDED, true},  {-9, faceCull_t::FRONT_SIDED, false},
      {8, faceCull_t::BACK_SIDED, true},    {9, faceCull_t::BACK_SIDED, false},
      {-1e6f, faceCull_t::TWO_SIDED, true}, {1e6f, faceCull_t::TWO_SIDED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewX);
    EXPECT_EQ(FaceDrawnFrom(c.viewX, c.cull), c.drawn);
  }
  Cvar_Set("r_facePlaneCull", "0");
  EXPECT_TRUE(FaceDrawnFrom(-9, faceCull_t::FRONT_SIDED));
  Cvar_Set("r_facePlaneCull", "1");
}

TEST_F(WorldVisibility, FlaresReachTheDrawListOnlyWithoutCulling) {
  EXPECT_FALSE(FaceDrawnFrom(0, faceCull_t::TWO_SIDED, SF_FLARE));
  Cvar_Set("r_nocull", "1");
  EXPECT_TRUE(FaceDrawnFrom(0, faceCull_t::TWO_SIDED, SF_FLARE));
}

}  // namespace
