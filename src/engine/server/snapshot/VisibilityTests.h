// The tests of what a viewer sees that the per-viewer and the per-viewpoint work share. Every
// field of the module's records is read once into a local (SV_ReadShared). Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/core/Log.h"
#include "engine/core/Math.h"
#include "engine/server/SGameMessages.h"
#include "engine/server/Snapshots.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"

namespace SnapshotVisibility {

// Clusters an entity record lists; a touched cluster past them is covered by lastCluster.
constexpr int kStoredClusters = 16;
// Client masks cover this many clients: 32 in the low word, 32 in the high one.
constexpr int kMaskedClients = 64;
constexpr int kMaskBits = 32;

// Flags that make an entity's sending depend on the viewer's number alone: a filter.
constexpr int kViewerGates = ENT_SEND_SINGLECLIENT | ENT_SEND_NOTSINGLECLIENT | ENT_SEND_CLIENTMASK;
// Flags whose handling depends on the viewer's position or adds other entities or views.
constexpr int kPerViewer = ENT_SEND_IN_RADIUS | ENT_VISDUMMY | ENT_VISDUMMY_MULTIPLE | ENT_PORTAL;

inline void ReadVector(const float (&shared)[3], vec3_t out) {
  for (int i = 0; i < 3; ++i) out[i] = SV_ReadShared(shared[i]);
}

// Entity numbers are our own loop indexes; a record claiming another is corrected.
inline void FixNumber(sgameEntity_t& ent, int num, const char* message) {
  if (SV_ReadShared(ent.s.number) == num) return;
  Log::Debug("%s", message);
  ent.s.number = num;
}

inline bool InPVS(const uint8_t* pvs, int cluster) {
  return cluster >= 0 && cluster < cm.numClusters &&
         (pvs[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

// The record's own send flags allow this viewer to get it at all.
inline bool SendFlagsAllow(const sgameEntity_t& ent, int flags, int viewer) {
  if (flags & ENT_SEND_NEVER) return false;
  if (flags & (ENT_SEND_SINGLECLIENT | ENT_SEND_NOTSINGLECLIENT)) {
    int singleClient = SV_ReadShared(ent.singleClient);
    if ((flags & ENT_SEND_SINGLECLIENT) && singleClient != viewer) return false;
    if ((flags & ENT_SEND_NOTSINGLECLIENT) && singleClient == viewer) return false;
  }
  if (flags & ENT_SEND_CLIENTMASK) {
    if (viewer < 0 || viewer >= kMaskedClients) return false;
    uint32_t mask =
        viewer >= kMaskBits ? SV_ReadShared(ent.clientMaskHigh) : SV_ReadShared(ent.clientMaskLow);
    if ((mask & (1u << (viewer % kMaskBits))) == 0) return false;
  }
  return true;
}

// The stored clusters, then the overflow range up to lastCluster, against the PVS row.
inline bool ClustersVisible(const sgameEntity_t& ent, const uint8_t* pvs) {
  int numClusters = SV_ReadShared(ent.numClusters);
  if (numClusters <= 0) return false;
  int checked = std::min(numClusters, kStoredClusters);
  int last = 0;
  for (int i = 0; i < checked; ++i) {
    last = SV_ReadShared(ent.clusters[i]);
    if (InPVS(pvs, last)) return true;
  }
  if (numClusters > kStoredClusters) return true;
  int lastCluster = SV_ReadShared(ent.lastCluster);
  if (lastCluster == 0) return false;
  int end = std::min(lastCluster, cm.numClusters - 1);
  for (int cluster = std::max(last, 0); cluster <= end; ++cluster) {
    if (InPVS(pvs, cluster)) return true;
  }
  return false;
}

// The entity is within its send radius of the viewer's origin.
inline bool WithinSendRadius(const sgameEntity_t& ent, const vec3_t viewerOrigin) {
  float radius = SV_ReadShared(ent.sendRadius);
  if (!(radius >= 0)) return false;
  vec3_t origin;
  ReadVector(ent.s.origin, origin);
  vec3_t delta;
  VectorSubtract(origin, viewerOrigin, delta);
  return DotProduct(delta, delta) <= radius * radius;
}

// A viewer at origin is within the portal's reach (generic1); a zero reach is unlimited.
inline bool PortalInReach(const sgameEntity_t& ent, const vec3_t origin) {
  int reach = SV_ReadShared(ent.s.generic1);
  if (reach == 0) return true;
  vec3_t portalOrigin;
  ReadVector(ent.s.origin, portalOrigin);
  vec3_t delta;
  VectorSubtract(origin, portalOrigin, delta);
  double squared = double(reach) * double(reach);
  return double(DotProduct(delta, delta)) <= squared;
}

// One of the entity's areas is joined to the view's, and one of its clusters is in the PVS row.
inline bool SeenThroughAreas(const sgameEntity_t& ent, int area, const uint8_t* pvs) {
  if (!CM_AreasConnected(area, SV_ReadShared(ent.areaNum)) &&
      !CM_AreasConnected(area, SV_ReadShared(ent.areaNum2))) {
    return false;
  }
  return ClustersVisible(ent, pvs);
}

// Whether an entity without per-viewer flags is seen from a leaf of this area and PVS row, once
// its send flags allow the viewer.
inline bool SeenFromLeaf(const sgameEntity_t& ent, int flags, int area, const uint8_t* pvs,
                         bool novis) {
  if (novis || (flags & ENT_SEND_ALWAYS)) return true;
  if (flags & ENT_ORIGIN_CLUSTER) return InPVS(pvs, SV_ReadShared(ent.originCluster));
  return SeenThroughAreas(ent, area, pvs);
}

}  // namespace SnapshotVisibility
