// The reflection probe grid without GL: its size at load, the lookups the shading makes, the
// search for a point's probe on trees built by hand, and probe placement and cell filling on
// written maps.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/world/CubeProbeGrid.h"
#include "engine/renderer/world/tests/WorldTestSupport.h"

namespace {

using WorldTest::WorldLoad;

// A world of one leaf over the bounds given, or of a root splitting at x = 0 into leaf 1 (x > 0)
// and leaf 2; every leaf lists the one surface, a face.
class HandTree : public WorldLoad {
 protected:
  // The root itself is the leaf here, so the grid's bounds are exactly the box passed in. Call it
  // again to change the box: the old node is replaced and the world is pointed at the new one.
  void OneLeaf(std::array<float, 3> mins, std::array<float, 3> maxs) {
    nodes_.assign(1, Leaf(mins, maxs));
    Attach();
  }

  // The children are addressed inside nodes_, so the vector gets its full size of three before any
  // pointer is taken; growing it afterwards would leave them dangling. Contents of -1 marks the
  // root as an inner node, and child 0 is the side the plane's normal points to, x > 0.
  void Split() {
    nodes_.assign(3, {});
    nodes_[0].contents = -1;
    nodes_[0].plane = &plane_;
    nodes_[0].children[0] = &nodes_[1];
    nodes_[0].children[1] = &nodes_[2];
    for (int k = 0; k < 3; ++k) {
      nodes_[0].mins[k] = -100;
      nodes_[0].maxs[k] = 100;
    }
    nodes_[1] = Leaf({0, -100, -100}, {100, 100, 100});
    nodes_[2] = Leaf({-100, -100, -100}, {0, 100, 100});
    // Leaf 1 keeps cluster 0. With separate clusters a visibility row can hide the front leaf and
    // leave this one visible.
    nodes_[2].cluster = 1;
    Attach();
  }

  // Contents of 0 is what tells a leaf from an inner node. The fields not set here stay zero,
  // which puts the leaf in area 0 and cluster 0 until a test changes them.
  bspNode_t Leaf(std::array<float, 3> mins, std::array<float, 3> maxs) {
    bspNode_t leaf{};
    leaf.contents = 0;
    leaf.numMarkSurfaces = 1;
    for (int k = 0; k < 3; ++k) {
      leaf.mins[k] = mins[k];
      leaf.maxs[k] = maxs[k];
    }
    return leaf;
  }

  // The world only borrows these members, so this has to run after nodes_ is assigned, since
  // assigning may move the vector's storage. Both leaves of a split share surface_, and through it
  // kind_: changing kind_ changes the geometry of the whole tree.
  void Attach() {
    surface_.data = &kind_;
    world.nodes = nodes_.data();
    world.numNodes = int(nodes_.size());
    world.surfaces = &surface_;
    world.numSurfaces = 1;
    world.markSurfaces = &mark_;
    world.numMarkSurfaces = 1;
  }

  std::vector<bspNode_t> nodes_;
  plane_t plane_{{1, 0, 0}, 0, 0, 0};
  surfaceType_t kind_ = SF_FACE;
  bspSurface_t surface_{};
  std::int32_t mark_ = 0;
};

// Along an axis the cell count is the extent divided by the spacing, rounded up, and at least 1.
// With 589, 100000 / 589 = 169.8 gives 170 and 10000 / 589 = 16.98 gives 17, so 491300 cells; 588
// would already give 171 x 171 x 18.
TEST_F(HandTree, TheGridCoversTheRootAndStaysWithinItsCellLimit) {
  struct Case {
    std::array<float, 3> size;
    std::uint32_t spacing;
    std::array<std::uint32_t, 3> dims;
    std::uint32_t finalSpacing;
  };
  // The cube root alone would give 575 and 174 x 174 x 18 cells, over the limit.
  const Case cases[] = {{{1000, 1000, 1000}, 256, {4, 4, 4}, 256},
                        {{100000, 100000, 10000}, 256, {170, 170, 17}, 589},
                        {{512, 512, 0}, 256, {2, 2, 1}, 256},
                        {{64, 65, 1}, 64, {1, 2, 1}, 64},
                        // Inside out on one axis: flat there, and no spacing below the one asked.
                        {{64.0f * 600000, 64, -100}, 64, {518919, 1, 1}, 74}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size[0]);
    // The box starts at -8, not at 0, so that counts taken from the maximum alone would fail: the
    // extent of 65 ends at 57, which would make one cell of 64 where two are expected.
    OneLeaf({-8, -8, -8}, {c.size[0] - 8, c.size[1] - 8, c.size[2] - 8});
    TestSupport::CaptureTarget log;
    R_SetUpCubeProbeGrid(world, c.spacing);
    EXPECT_EQ(world.cubeProbeSpacing, c.finalSpacing);
    EXPECT_EQ((std::array{world.cubeProbeDims[0], world.cubeProbeDims[1], world.cubeProbeDims[2]}),
              c.dims);
    EXPECT_EQ(world.numCubeProbeCells, c.dims[0] * c.dims[1] * c.dims[2]);
    EXPECT_LE(world.numCubeProbeCells, kMaxCubeProbeCells);
    // Reading the last cell shows that the array reaches its full length and that its end starts
    // out as probe 0.
    EXPECT_EQ(world.cubeProbeCells[world.numCubeProbeCells - 1], 0u);
    const std::string notice =
        "Map size too large (100000.000000 100000.000000 10000.000000), using 589 for cube probe "
        "spacing instead of 256";
    // The inside out case is coarsened too, from 64 to 74, but with other numbers in its text. The
    // full notice is therefore tied to the 100000 case and only its beginning to a changed
    // spacing.
    EXPECT_EQ(log.Contains(notice), c.size[0] == 100000);
    EXPECT_EQ(log.Contains("Map size too large"), c.finalSpacing != c.spacing);
  }
}

// Cells of a 2 x 2 x 2 grid over 0..512 hold probes 1 to 8, each at its corner's world position
// moved by (10, 20, 30).
class NearestProbes : public HandTree {
 protected:
  // Bit 0 of the cell number is x, bit 1 is y and bit 2 is z. Cell 6 is thus corner (0, 1, 1) at
  // (0, 256, 256), and its probe 7 stands at (10, 276, 286).
  void SetUp() override {
    HandTree::SetUp();
    OneLeaf({0, 0, 0}, {512, 512, 512});
    R_SetUpCubeProbeGrid(world, 256);
    // Entry 0 takes up the index that cells use for no probe of their own, so a number stored in a
    // cell is directly an index into probes_.
    probes_.push_back({{0, 0, 0}, nullptr});
    for (std::uint32_t cell = 0; cell < 8; ++cell) {
      world.cubeProbeCells[cell] = cell + 1;
      const float at[3] = {float(cell & 1) * 256, float(cell >> 1 & 1) * 256,
                           float(cell >> 2) * 256};
      probes_.push_back({{at[0] + 10, at[1] + 20, at[2] + 30}, nullptr});
    }
  }

  struct Found {
    std::vector<int> probes;
    std::vector<float> weights;
    std::vector<std::array<float, 3>> corners;
  };

  // The pointers returned point into probes_, so subtracting its start gives the probe numbers the
  // cells hold. The arrays have room for the eight corners around a point, hence count may be at
  // most 8. Corners come back in grid steps, not world units: x = 300 gives 1, not 256.
  Found Nearest(std::array<float, 3> point, int count) {
    std::array<const cubemapProbe_t*, 8> nearest{};
    std::array<float, 8> weights{};
    vec3_t corners[8];
    R_GetNearestCubeMaps(world, probes_, point.data(), nearest.data(), weights.data(), count,
                         corners);
    Found found;
    for (int i = 0; i < count; ++i) {
      found.probes.push_back(int(nearest[std::size_t(i)] - probes_.data()));
      found.weights.push_back(weights[std::size_t(i)]);
      found.corners.push_back({corners[i][0], corners[i][1], corners[i][2]});
    }
    return found;
  }

  std::vector<cubemapProbe_t> probes_;
};

TEST_F(NearestProbes, TheNearestCornersProbesComeFirstWeightedByTheirShareOfTheDistance) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::array<float, 3> point;
    int probe;  // of the nearest corner
    std::array<float, 3> corner;
  };
  // Outside the world, NaN and infinity clamp to the grid instead of converting out of range.
  const Case cases[] = {{{10, 10, 10}, 1, {0, 0, 0}},       {{300, 10, 10}, 2, {1, 0, 0}},
                        {{10, 300, 500}, 7, {0, 1, 1}},     {{-5000, -1, -1e9f}, 1, {0, 0, 0}},
                        {{9000, 9000, 9000}, 8, {1, 1, 1}}, {{nan, nan, nan}, 1, {0, 0, 0}},
                        {{inf, -inf, 10}, 1, {0, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.point[0] << " " << c.point[1] << " " << c.point[2]);
    const Found one = Nearest(c.point, 1);
    EXPECT_EQ(one.probes, std::vector<int>{c.probe});
    EXPECT_EQ(one.weights, std::vector<float>{1});
    EXPECT_EQ(one.corners[0], c.corner);

    float sum = 0;
    // At the grid's border clamping makes several of the eight corners the same cell. The weights
    // must add up to 1 even then, and for a point of NaN.
    for (float weight : Nearest(c.point, 8).weights) sum += weight;
    EXPECT_NEAR(sum, 1, 1e-5);
  }
  // Inside the grid the eight corners are distinct.
  std::vector<int> all = Nearest({100, 100, 100}, 8).probes;
  // The order depends on the distances, so the list is sorted before checking that each probe
  // occurs once.
  std::ranges::sort(all);
  EXPECT_EQ(all, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(NearestProbes, WeightsFollowTheProbesDistanceFromThePoint) {
  // Just past half way up: corner (0,0,1) is nearest, then (0,0,0); their probes stand 156 and
  // 100 units from the point.
  const Found two = Nearest({10, 20, 130}, 2);
  // Corners are ordered by their own distance, not by that of their probes. In z the point is 126
  // from the corner at 256 and 130 from the one at 0, so probe 5 comes first although probe 1
  // stands closer.
  ASSERT_EQ(two.probes, (std::vector<int>{5, 1}));
  EXPECT_FLOAT_EQ(two.weights[0], 156.0f / 256);
  EXPECT_FLOAT_EQ(two.weights[1], 100.0f / 256);
  EXPECT_EQ(two.corners[0], (std::array<float, 3>{0, 0, 1}));
}

TEST_F(NearestProbes, ProbesAllAtThePointShareTheWeightEqually) {
  // Two corners' cells name the probe that stands at the point: 0 / 0 without the guard.
  world.cubeProbeCells[4] = 1;
  // The second corner has to be (0,0,1), whose cell 4 was just changed. It is: the point lies 226
  // below it in z, against 236 to the next corner in y and 246 in x.
  const Found two = Nearest({10, 20, 30}, 2);
  EXPECT_EQ(two.probes, (std::vector<int>{1, 1}));
  EXPECT_EQ(two.weights, (std::vector<float>{0.5f, 0.5f}));
}

// The point is the centre of the front leaf, so that leaf is met first and wins unless something
// rules it out. The cases rule it out one reason at a time and expect the back leaf's probe 2, or
// -1 when neither leaf qualifies.
TEST_F(HandTree, ThePointsProbeIsTheFirstProbeLeafMetFrontToBack) {
  struct Case {
    const char* what;
    bool inFront, inBack;  // in the leaf map
    int frontArea;
    surfaceType_t kind;
    std::uint8_t clusterZeroRow;  // visibility row of the front leaf's cluster
    std::int32_t expected;
  };
  const Case cases[] = {
      {"front leaf", true, true, 0, SF_FACE, 0xff, 1},
      {"front leaf not mapped", false, true, 0, SF_FACE, 0xff, 2},
      {"front leaf outside any area", true, true, -1, SF_FACE, 0xff, 2},
      {"front leaf hidden from its own centre", true, true, 0, SF_FACE, 0xfe, 2},
      {"no world geometry", true, true, 0, SF_FLARE, 0xff, -1},
      {"grid", true, true, 0, SF_GRID, 0xff, 1},
      {"triangles", true, true, 0, SF_TRIANGLES, 0xff, 1},
      {"merged mesh", true, true, 0, SF_VBO_MESH, 0xff, 1},
      {"nothing mapped", false, false, 0, SF_FACE, 0xff, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Building the tree anew puts back the area that the case before may have changed.
    Split();
    kind_ = c.kind;
    nodes_[1].area = c.frontArea;
    // Bit n of a row stands for cluster n. 0xfe clears bit 0, so cluster 0, the front leaf's, is
    // not visible from itself while cluster 1 still is.
    const std::uint8_t rows[2] = {c.clusterZeroRow, 0xff};
    world.vis = rows;
    world.numClusters = 2;
    world.clusterBytes = 1;
    CubeProbeLeafMap leaves;
    if (c.inFront) leaves[&nodes_[1]] = 1;
    if (c.inBack) leaves[&nodes_[2]] = 2;
    const vec3_t point = {50, 0, 0};
    EXPECT_EQ(R_FindProbeForPoint(world, leaves, point, world.nodes), c.expected);
    // The rows live on this iteration's stack, so the world must not keep pointing at them.
    world.vis = nullptr;
  }
}

TEST_F(HandTree, ACellWhoseSearchFindsNoProbeLeafHoldsProbeZero) {
  Split();
  R_SetUpCubeProbeGrid(world, 64);
  // The cells start out as 0 after set up. Filling them with 7 first makes sure that the zeros
  // found below were written by the search.
  for (std::uint32_t i = 0; i < world.numCubeProbeCells; ++i) world.cubeProbeCells[i] = 7;
  R_FillCubeProbeCells(world, {});
  for (std::uint32_t i = 0; i < world.numCubeProbeCells; ++i) {
    ASSERT_EQ(world.cubeProbeCells[i], 0u) << i;
  }
}

// Rooms of three sizes in a grid with doors along x: leaf centres at many distances apart.
MapWriter::MapDescription RoomGrid() {
  MapWriter::MapDescription map;
  constexpr int kSide = 5;
  constexpr float kCell = 272;
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) {
      const float x = float(i) * kCell, y = float(j) * kCell;
      // Sizes come out as 96, 176 or 256, all below the cell of 272, so at least 16 units of wall
      // remain between rooms. Doors span y + 16 to y + 80 and are 48 high, which fits the smallest
      // room and the lowest ceiling of 64.
      const float size = 96 + float((i + 2 * j) % 3) * 80;
      map.rooms.push_back({{{x, y, 0}, {x + size, y + size, 64 + float(i) * 24}}, j});
      if (i + 1 < kSide) map.doors.push_back({{{x + size, y + 16, 0}, {x + kCell, y + 80, 48}}});
    }
  }
  return map;
}

// Placement as a scan of every leaf given a probe, for comparing with the index.
std::vector<std::array<float, 3>> ScannedProbes(const world_t& world) {
  // Leaves are visited in node order and the first one in a neighbourhood gets the probe, so the
  // order of the result matters as much as its content. The spacing is read from the world, since
  // set up may have raised the one asked for. A centre at exactly that distance counts as near.
  std::vector<std::array<float, 3>> centres;
  for (int i = 0; i < world.numNodes; ++i) {
    const bspNode_t& leaf = world.nodes[i];
    if (leaf.contents == -1 || !R_LeafHasWorldGeometry(world, leaf)) continue;
    vec3_t centre;
    for (int k = 0; k < 3; ++k) centre[k] = (leaf.mins[k] + leaf.maxs[k]) * 0.5f;
    bool near = false;
    for (const auto& other : centres)
      near = near || Distance(other.data(), centre) <= float(world.cubeProbeSpacing);
    if (!near) centres.push_back({centre[0], centre[1], centre[2]});
  }
  return centres;
}

TEST_F(WorldLoad, ProbePlacementMatchesAScanOfEveryPlacedLeaf) {
  ASSERT_EQ(Refusal(MapWriter::WriteBsp(RoomGrid())), "");
  for (std::uint32_t spacing : {64u, 100u, 160u, 256u, 400u, 1024u}) {
    SCOPED_TRACE(spacing);
    // Set up comes before placement because it stores the spacing by which the probes are kept
    // apart.
    R_SetUpCubeProbeGrid(world, spacing);
    std::vector<cubemapProbe_t> probes{{{0, 0, 0}, nullptr}};
    CubeProbeLeafMap leaves;
    R_PlaceCubeProbes(world, probes, leaves);
    std::vector<std::array<float, 3>> placed;
    for (std::size_t i = 1; i < probes.size(); ++i) {
      placed.push_back({probes[i].origin[0], probes[i].origin[1], probes[i].origin[2]});
    }
    // Comparing whole vectors checks the order and the exact coordinates as well. The check after
    // it keeps a map with a single probe from passing as proof.
    EXPECT_EQ(placed, ScannedProbes(world));
    EXPECT_GT(placed.size(), 1u);
    // The leaf map holds the leaves that own a probe, not those that were too near to one. Each
    // entry must lead to a probe at its leaf's centre, and never to entry 0.
    ASSERT_EQ(leaves.size(), placed.size());
    for (const auto& [leaf, probe] : leaves) {
      ASSERT_GT(probe, 0);
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(probes[std::size_t(probe)].origin[k], (leaf->mins[k] + leaf->maxs[k]) * 0.5f);
      }
    }
  }
}

// Cells are stored with x running fastest, then y, then z, and each stands for the point at the
// root's minimum plus its index times 64. The rooms reach to 1344 units, about 21 cells a side, so
// the spacing stays at the 64 asked for.
TEST_F(WorldLoad, CellsInsideAProbeLeafHoldItsProbe) {
  ASSERT_EQ(Refusal(MapWriter::WriteBsp(RoomGrid())), "");
  R_SetUpCubeProbeGrid(world, 64);
  std::vector<cubemapProbe_t> probes{{{0, 0, 0}, nullptr}};
  CubeProbeLeafMap leaves;
  R_PlaceCubeProbes(world, probes, leaves);
  R_FillCubeProbeCells(world, leaves);
  const bspNode_t& root = world.nodes[0];
  int inside = 0;
  std::uint32_t cell = 0;
  for (std::uint32_t z = 0; z < world.cubeProbeDims[2]; ++z) {
    for (std::uint32_t y = 0; y < world.cubeProbeDims[1]; ++y) {
      for (std::uint32_t x = 0; x < world.cubeProbeDims[0]; ++x, ++cell) {
        ASSERT_LT(world.cubeProbeCells[cell], probes.size());
        const float at[3] = {root.mins[0] + float(x) * 64, root.mins[1] + float(y) * 64,
                             root.mins[2] + float(z) * 64};
        for (const auto& [leaf, probe] : leaves) {
          // The comparisons are strict because a point on a leaf's face may just as well be found
          // in the neighbouring leaf.
          bool within = true;
          for (int k = 0; k < 3; ++k)
            within = within && leaf->mins[k] < at[k] && at[k] < leaf->maxs[k];
          if (!within) continue;
          ++inside;
          EXPECT_EQ(world.cubeProbeCells[cell], std::uint32_t(probe)) << x << " " << y << " " << z;
        }
      }
    }
  }
  // Without this the test would pass if no cell point fell inside a probe leaf.
  EXPECT_GT(inside, 10);
}

}  // namespace
