// World visibility on a loaded map-writer map: the leaf of a point, the PVS tests, the five
// cluster slots with their reuse and invalidation, the area mask and the surfaces a view adds.
#include <gtest/gtest.h>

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

}  // namespace
