#include <gtest/gtest.h>

#include <set>
#include <string>

#include "MapDescription.h"
#include "game/sgame/EntityLinks.h"
#include "game/sgame/MapLeaves.h"

namespace {

using SGameWorld::Bounds;
using SGameWorld::LinkEntity;
using SGameWorld::MapLeaves;

// Forty rooms one unit wide side by side, in areas 0, 1, 2, 0, ...; room i is cluster i.
MapLeaves Slices() {
  MapWriter::MapDescription description;
  for (int i = 0; i < 40; ++i) {
    description.rooms.push_back({{{float(i), -64, 0}, {float(i + 1), 64, 64}}, i % 3});
  }
  std::string error;
  std::optional<MapLeaves> map = MapLeaves::Parse(MapWriter::WriteBsp(description), error);
  if (!map) throw std::runtime_error(error);
  return *std::move(map);
}

sgameEntity_t At(float x, float y, float z) {
  sgameEntity_t entity{};
  entity.s.origin[0] = x;
  entity.s.origin[1] = y;
  entity.s.origin[2] = z;
  return entity;
}

TEST(EntityLinks, AWideBoxKeepsSixteenClustersAndTheHighestAsTheLast) {
  const MapLeaves map = Slices();
  // With the touch margin it reaches x 4 to 36: rooms 4 to 35; rooms 3 and 36 only meet its faces.
  sgameEntity_t entity = At(20, 0, 32);
  LinkEntity(map, {{-15, -15, -15}, {15, 15, 15}}, entity);
  EXPECT_EQ(entity.linked, 1);
  ASSERT_EQ(entity.numClusters, SGame::kMaxEntityClusters);
  const std::set<int> stored(entity.clusters, entity.clusters + entity.numClusters);
  EXPECT_EQ(stored.size(), 16u) << "each cluster once";
  EXPECT_GE(*stored.begin(), 4);
  EXPECT_LE(*stored.rbegin(), 35);
  EXPECT_EQ(entity.lastCluster, 35);
  EXPECT_EQ(entity.originCluster, 20);
  // Three areas touched: the first two distinct ones are kept.
  EXPECT_NE(entity.areaNum, entity.areaNum2);
  EXPECT_GE(entity.areaNum, 0);
  EXPECT_GE(entity.areaNum2, 0);
  EXPECT_LE(entity.areaNum, 2);
  EXPECT_LE(entity.areaNum2, 2);
}

TEST(EntityLinks, FewClustersLeaveNoLastClusterAndSolidGivesNone) {
  const MapLeaves map = Slices();
  const Bounds box = {{-1, -1, -1}, {1, 1, 1}};
  sgameEntity_t inside = At(10.5f, 0, 32);
  LinkEntity(map, box, inside);
  // The margin reaches rooms 8 to 12.
  EXPECT_EQ(std::set<int>(inside.clusters, inside.clusters + inside.numClusters),
            (std::set<int>{8, 9, 10, 11, 12}));
  EXPECT_EQ(inside.lastCluster, 0);
  EXPECT_EQ(inside.originCluster, 10);

  sgameEntity_t buried = At(20, 0, -100);
  LinkEntity(map, box, buried);
  EXPECT_EQ(buried.linked, 1);
  EXPECT_EQ(buried.numClusters, 0);
  EXPECT_EQ(buried.areaNum, -1);
  EXPECT_EQ(buried.areaNum2, -1);
  EXPECT_EQ(buried.originCluster, -1);
}

}  // namespace
