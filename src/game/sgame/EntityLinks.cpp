#include "game/sgame/EntityLinks.h"

#include <algorithm>
#include <vector>

namespace SGameWorld {
namespace {

// Moves stop a little short of what they touch, so an entity counts everything within this
// distance of its box as touched.
constexpr float kTouchMargin = 1.0f;

// Reused by every link; the module runs on one thread.
std::vector<int> touchedLeaves;

bool Stored(const sgameEntity_t& entity, int cluster) {
  const int32_t* end = entity.clusters + entity.numClusters;
  return std::find(entity.clusters, end, cluster) != end;
}

}  // namespace

void LinkEntity(const MapLeaves& map, const Bounds& box, sgameEntity_t& entity) {
  Bounds reach;
  for (int i = 0; i < 3; ++i) {
    reach.mins[i] = entity.s.origin[i] + box.mins[i] - kTouchMargin;
    reach.maxs[i] = entity.s.origin[i] + box.maxs[i] + kTouchMargin;
  }
  map.BoxLeaves(reach, touchedLeaves);

  entity.numClusters = 0;
  entity.lastCluster = 0;
  entity.areaNum = -1;
  entity.areaNum2 = -1;
  int highestCluster = -1;
  bool tooMany = false;
  for (int leaf : touchedLeaves) {
    const int area = map.LeafArea(leaf);
    if (area >= 0) {
      if (entity.areaNum < 0) {
        entity.areaNum = area;
      } else if (entity.areaNum2 < 0 && area != entity.areaNum) {
        entity.areaNum2 = area;
      }
    }
    const int cluster = map.LeafCluster(leaf);
    if (cluster < 0 || Stored(entity, cluster)) continue;
    highestCluster = std::max(highestCluster, cluster);
    if (entity.numClusters < SGame::kMaxEntityClusters) {
      entity.clusters[entity.numClusters++] = cluster;
    } else {
      tooMany = true;
    }
  }
  if (tooMany) entity.lastCluster = highestCluster;
  entity.originCluster = map.LeafCluster(map.PointLeaf(entity.s.origin));
  entity.linked = 1;
}

}  // namespace SGameWorld
