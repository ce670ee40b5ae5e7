/*
 * Checks point lookup, cluster visibility and area portals on the two-area map, which is loaded
 * before each test and cleared after it. The queries work on the global cm: a point gives a leaf,
 * and the leaf gives its cluster and area. A cluster selects a row of visibility bits, while areas
 * are joined by opening portals and read back as flood numbers or area bits. Portals start closed,
 * so each test begins with areas 0 and 1 apart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/cm/tests/CmTestSupport.h"

namespace {

using namespace CmTest;

class AreaQueries : public LoadedMap {
 protected:
  void SetUp() override { Load(BspBytes(TwoAreaMap())); }

  // Unpacks a row of one bit per cluster, lowest bit first: cluster 3 is mask 0x08 of byte 0, and
  // a cluster 9 would be mask 0x02 of byte 1.
  static std::vector<int> VisibleClusters(int cluster) {
    std::vector<int> visible;
    const std::uint8_t* row = CM_ClusterPVS(cluster);
    for (int c = 0; c < cm.numClusters; c++) {
      if (row[c >> 3] & (1 << (c & 7))) visible.push_back(c);
    }
    return visible;
  }

  // Two areas fit in one byte, hence the expected length of 1; the buffer still has room for the
  // largest area count.
  static int AreaBits(int area) {
    std::uint8_t bits[kMaxMapAreaBytes] = {};
    EXPECT_EQ(CM_WriteAreaBits(bits, area), 1);
    return bits[0];
  }
};

TEST_F(AreaQueries, PointsResolveToLeavesClustersAndAreas) {
  struct Case {
    const float* point;
    int cluster;
    int area;
  };
  // The point in the wall lies in solid space, whose leaf has cluster -1 and area -1 but is still
  // a valid leaf number.
  const Case cases[] = {
      {kInRoomA, 0, 0}, {kInRoomB, 1, 1}, {kInRoomC, 2, 1}, {kInDoor, 3, 0}, {kInWall, -1, -1},
  };
  for (const Case& c : cases) {
    const int leaf = CM_PointLeafnum(c.point);
    ASSERT_GE(leaf, 0);
    ASSERT_LT(leaf, cm.numLeafs);
    EXPECT_EQ(CM_LeafCluster(leaf), c.cluster) << c.point[0];
    EXPECT_EQ(CM_LeafArea(leaf), c.area) << c.point[0];
  }
  // A point on a node plane goes to the plane's front: x = 0 is room B's face, the door behind it.
  const float onPlane[3] = {0, 0, 48};
  EXPECT_EQ(CM_LeafCluster(CM_PointLeafnum(onPlane)), 1);
}

TEST_F(AreaQueries, PointLookupsAreCounted) {
  cm_traceCounters.points = 0;
  CM_PointLeafnum(kInRoomA);
  CM_PointLeafnum(kInRoomB);
  EXPECT_EQ(cm_traceCounters.points, 2);
  EXPECT_EQ(cm_traceCounters.traces, 0);
}

TEST_F(AreaQueries, VisibilityRows) {
  // A sees through the door into B; C is seen only from B, which it touches.
  EXPECT_EQ(VisibleClusters(0), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(VisibleClusters(1), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(VisibleClusters(2), (std::vector<int>{1, 2}));
  EXPECT_EQ(VisibleClusters(3), (std::vector<int>{0, 1, 3}));
  // Out-of-range clusters get the first row.
  EXPECT_EQ(CM_ClusterPVS(-1), CM_ClusterPVS(0));
  EXPECT_EQ(CM_ClusterPVS(cm.numClusters), CM_ClusterPVS(0));
}

TEST_F(AreaQueries, PortalsAreReferenceCounted) {
  EXPECT_FALSE(CM_AreasConnected(0, 1));
  EXPECT_EQ(AreaBits(0), 0b01);
  EXPECT_EQ(AreaBits(1), 0b10);
  // Kept to show below that closing the last portal gives area 1 back the number it had while
  // separate.
  const int separate = cm.areas[1].floodnum;

  // The order of the two areas does not matter. Two opens and one close leave a count of 1, so the
  // areas stay connected until the close further down.
  CM_AdjustAreaPortalState(0, 1, true);
  CM_AdjustAreaPortalState(1, 0, true);
  CM_AdjustAreaPortalState(0, 1, false);
  EXPECT_TRUE(CM_AreasConnected(0, 1));
  EXPECT_EQ(cm.areas[0].floodnum, cm.areas[1].floodnum);
  EXPECT_EQ(AreaBits(0), 0b11);
  EXPECT_EQ(AreaBits(1), 0b11);

  CM_AdjustAreaPortalState(1, 0, false);
  EXPECT_FALSE(CM_AreasConnected(0, 1));
  EXPECT_EQ(cm.areas[1].floodnum, separate);
  EXPECT_EQ(AreaBits(0), 0b01);

  // Closing a closed portal changes nothing.
  CM_AdjustAreaPortalState(0, 1, false);
  EXPECT_EQ(cm.areaPortals[1], 0);
  EXPECT_FALSE(CM_AreasConnected(0, 1));
}

TEST_F(AreaQueries, NegativeAreasAreOutsideEveryArea) {
  EXPECT_FALSE(CM_AreasConnected(-1, 0));
  CM_AdjustAreaPortalState(-1, 0, true);
  EXPECT_EQ(cm.areaPortals[0], 0);
  std::uint8_t bits[kMaxMapAreaBytes] = {};
  // Area -1 sees every area, so the whole byte is set, including bits that belong to no area of
  // this map.
  EXPECT_EQ(CM_WriteAreaBits(bits, -1), 1);
  EXPECT_EQ(bits[0], 0xFF);
}

TEST_F(AreaQueries, NoAreasConnectsEverything) {
  Cvar::SetCheatsAllowed(true);
  Cvar::SetValue("cm_noAreas", "on");
  EXPECT_TRUE(CM_AreasConnected(0, 1));
  EXPECT_TRUE(CM_AreasConnected(-1, 1));
  EXPECT_EQ(AreaBits(0), 0xFF);
  // The cvar outlives the loaded map, so it is put back while cheats are still allowed; left on,
  // it would connect the areas in later tests.
  Cvar::SetValue("cm_noAreas", "off");
  Cvar::SetCheatsAllowed(false);
  EXPECT_FALSE(CM_AreasConnected(0, 1));
}

TEST_F(AreaQueries, BadNumbersDrop) {
  std::uint8_t bits[kMaxMapAreaBytes] = {};
  // The map has areas 0 and 1, so 2 is the first number out of range. Unlike -1, it is an error.
  EXPECT_EQ(DropMessage([] { CM_AreasConnected(0, 2); }), "area >= cm.numAreas");
  EXPECT_EQ(DropMessage([] { CM_AdjustAreaPortalState(2, 0, true); }),
            "CM_AdjustAreaPortalState: bad area number");
  EXPECT_EQ(DropMessage([] { CM_LeafArea(cm.numLeafs); }), "CM_LeafArea: bad number");
  EXPECT_EQ(DropMessage([] { CM_LeafCluster(cm.numLeafs); }), "CM_LeafCluster: bad number");
  EXPECT_EQ(DropMessage([] { CM_LeafCluster(-1); }), "CM_LeafCluster: bad number");
  EXPECT_EQ(DropMessage([&] { CM_WriteAreaBits(bits, 2); }), "CM_WriteAreaBits: bad area number 2");
}

}  // namespace
