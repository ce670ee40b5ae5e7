// Point, leaf and cluster queries of the snapshot builder.
#include "engine/core/System.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"

int CM_PointLeafnum(const vec3_t p) {
  // The empty map has no nodes, and its single leaf is number 0.
  if (cm.numNodes == 0) return 0;
  cm_traceCounters.points++;

  int num = 0;
  while (num >= 0) {
    const cNode_t& node = cm.nodes[num];
    const plane_t& plane = *node.plane;
    const vec_t d =
        plane.type < 3 ? p[plane.type] - plane.dist : DotProduct(plane.normal, p) - plane.dist;
    num = node.children[d < 0 ? 1 : 0];
  }
  // Undoes the leaf encoding: child -1 is leaf 0 and child -6 is leaf 5.
  return -1 - num;
}

int CM_LeafArea(int leafnum) {
  if (leafnum < 0 || leafnum >= cm.numLeafs) Sys::Drop("CM_LeafArea: bad number");
  return cm.leafs[leafnum].area;
}

int CM_LeafCluster(int leafnum) {
  if (leafnum < 0 || leafnum >= cm.numLeafs) Sys::Drop("CM_LeafCluster: bad number");
  return cm.leafs[leafnum].cluster;
}

const std::uint8_t* CM_ClusterPVS(int cluster) {
  // Without visibility data there is a single all-ones row, which serves whichever cluster is
  // asked for.
  if (cluster < 0 || cluster >= cm.numClusters || !cm.vised) return cm.visibility;
  return cm.visibility + static_cast<std::size_t>(cluster) * cm.clusterBytes;
}
