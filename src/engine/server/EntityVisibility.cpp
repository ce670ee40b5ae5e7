// Which entities a client sees: areas joined by open portals, the map's potentially visible sets,
// the module's send flags, and the extra view points of portal entities.
//
// The module's records live in memory it may rewrite while we read them, so every field is read
// once into a local, and entity numbers are our own loop indexes, never the records' `number`.
#include <algorithm>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/server/GameVM.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"
#include "engine/server/Snapshots.h"
#include "engine/server/cm/CollisionMap.h"
#include "engine/server/cm/CollisionModel.h"

namespace {

// Views through portals seen through portals stop here; a chain the module builds cannot exhaust
// the stack.
constexpr int kMaxPortalDepth = 8;
// Clusters an entity record lists; a touched cluster past them is covered by lastCluster.
constexpr int kStoredClusters = 16;
// Client masks cover this many clients: 32 in the low word, 32 in the high one.
constexpr int kMaskedClients = 64;
constexpr int kMaskBits = 32;

struct ViewContext {
  clientSnapshot_t& frame;
  snapshotEntityNumbers_t& numbers;
  int viewer;           // the viewing client's number, as its player state gives it
  vec3_t viewerOrigin;  // its entity's origin, read once per snapshot
};

void ReadVector(const float (&shared)[3], vec3_t out) {
  for (int i = 0; i < 3; ++i) out[i] = SV_ReadShared(shared[i]);
}

bool Marked(int num) {
  return sv.svEntities[std::size_t(num)].snapshotCounter == sv.snapshotCounter;
}

void AddEntity(ViewContext& view, int num) {
  sv.svEntities[std::size_t(num)].snapshotCounter = sv.snapshotCounter;
  snapshotEntityNumbers_t& numbers = view.numbers;
  if (numbers.numSnapshotEntities >= kMaxSnapshotEntityNumbers) return;
  numbers.snapshotEntities[numbers.numSnapshotEntities++] = num;
}

bool InPVS(const uint8_t* pvs, int cluster) {
  return cluster >= 0 && cluster < cm.numClusters &&
         (pvs[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

// The record's own send flags allow this viewer to get it at all.
bool SendFlagsAllow(const sgameEntity_t& ent, int flags, int viewer) {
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

bool WithinSendRadius(const sgameEntity_t& ent, const vec3_t viewerOrigin) {
  float radius = SV_ReadShared(ent.sendRadius);
  if (!(radius >= 0)) return false;
  vec3_t origin;
  ReadVector(ent.s.origin, origin);
  vec3_t delta;
  VectorSubtract(origin, viewerOrigin, delta);
  return DotProduct(delta, delta) <= radius * radius;
}

// The stored clusters, then the overflow range up to lastCluster, against the PVS row.
bool ClustersVisible(const sgameEntity_t& ent, const uint8_t* pvs) {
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

void FixNumber(sgameEntity_t& ent, int num, const char* message) {
  if (SV_ReadShared(ent.s.number) == num) return;
  Log::Debug("%s", message);
  ent.s.number = num;
}

void AddMaster(ViewContext& view, const sgameEntity_t& dummy) {
  int master = SV_ReadShared(dummy.s.otherEntityNum);
  if (master < 0 || master >= sv.num_entities || Marked(master)) return;
  if (SV_ReadShared(SV_GentityNum(master)->linked) == 0) return;
  AddEntity(view, master);
}

void AddEntitiesNamingMaster(ViewContext& view, int dummy) {
  for (int num = 0; num < sv.num_entities; ++num) {
    if (num == dummy) continue;
    sgameEntity_t& ent = *SV_GentityNum(num);
    if (SV_ReadShared(ent.linked) == 0) continue;
    if (SV_ReadShared(ent.sendFlags) & ENT_SEND_NEVER) continue;
    if (Marked(num)) continue;
    FixNumber(ent, num, "FIXING vis dummy multiple ment->S.NUMBER!!!");
    if (SV_ReadShared(ent.s.otherEntityNum) == dummy) AddEntity(view, num);
  }
}

bool PortalInReach(const sgameEntity_t& ent, const vec3_t origin) {
  int reach = SV_ReadShared(ent.s.generic1);
  if (reach == 0) return true;
  vec3_t portalOrigin;
  ReadVector(ent.s.origin, portalOrigin);
  vec3_t delta;
  VectorSubtract(origin, portalOrigin, delta);
  double squared = double(reach) * double(reach);
  return double(DotProduct(delta, delta)) <= squared;
}

void AddVisibleFromPoint(ViewContext& view, const vec3_t origin, int depth) {
  int leaf = CM_PointLeafnum(origin);
  int area = CM_LeafArea(leaf);
  int cluster = CM_LeafCluster(leaf);
  view.frame.areabytes = CM_WriteAreaBits(view.frame.areabits, area);
  const uint8_t* pvs = CM_ClusterPVS(cluster);
  const bool novis = sv_novis.Get();

  if (depth == 0) {
    const sgameEntity_t& self = *SV_GentityNum(view.viewer);
    if (SV_ReadShared(self.sendFlags) & ENT_SELF_PORTAL) {
      vec3_t portalView;
      ReadVector(self.s.origin2, portalView);
      AddVisibleFromPoint(view, portalView, depth + 1);
    }
  }

  for (int num = 0; num < sv.num_entities; ++num) {
    sgameEntity_t& ent = *SV_GentityNum(num);
    if (SV_ReadShared(ent.linked) == 0) continue;
    FixNumber(ent, num, "FIXING ENT->S.NUMBER!!!");
    int flags = SV_ReadShared(ent.sendFlags);
    if (!SendFlagsAllow(ent, flags, view.viewer)) continue;
    if (Marked(num)) continue;

    if (novis || (flags & ENT_SEND_ALWAYS) ||
        ((flags & ENT_SEND_IN_RADIUS) && WithinSendRadius(ent, view.viewerOrigin))) {
      AddEntity(view, num);
      continue;
    }
    if (flags & ENT_ORIGIN_CLUSTER) {
      if (InPVS(pvs, SV_ReadShared(ent.originCluster))) AddEntity(view, num);
      continue;
    }
    if (!CM_AreasConnected(area, SV_ReadShared(ent.areaNum)) &&
        !CM_AreasConnected(area, SV_ReadShared(ent.areaNum2))) {
      continue;
    }
    if (!ClustersVisible(ent, pvs)) continue;

    if (flags & ENT_VISDUMMY) {
      AddMaster(view, ent);
      continue;
    }
    if (flags & ENT_VISDUMMY_MULTIPLE) {
      AddEntitiesNamingMaster(view, num);
      continue;
    }
    AddEntity(view, num);
    if ((flags & ENT_PORTAL) && depth < kMaxPortalDepth && PortalInReach(ent, origin)) {
      vec3_t portalView;
      ReadVector(ent.s.origin2, portalView);
      AddVisibleFromPoint(view, portalView, depth + 1);
    }
  }
}

}  // namespace

void SV_AddEntitiesVisibleFromPoint(const float origin[3], clientSnapshot_t& frame,
                                    snapshotEntityNumbers_t& numbers) {
  if (sv.state == SS_DEAD) return;
  int32_t viewer;
  std::memcpy(&viewer, frame.ps.bytes + kPlayerStateClientNumOffset, sizeof(viewer));
  if (viewer < 0 || viewer >= Net::kMaxEntities) Sys::Drop("SV_SvEntityForGentity: bad gEnt");

  ViewContext view{frame, numbers, viewer, {}};
  ReadVector(SV_GentityNum(viewer)->s.origin, view.viewerOrigin);
  AddVisibleFromPoint(view, origin, 0);
}
