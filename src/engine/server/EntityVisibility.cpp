// Which entities a client sees: areas joined by open portals, the map's potentially visible sets,
// the module's send flags, and the extra view points of portal entities.
//
// The module's records live in memory it may rewrite while we read them, so every field is read
// once into a local, and entity numbers are our own loop indexes, never the records' `number`.
//
// A frame's entities are worked out in two parts that give the same set as looking at every
// entity from every view point the viewer reaches: the entities with per-viewer flags (send
// radius, vis dummies, portals) are looked at for the viewer, which also finds its view points;
// all the others, which no viewer's handling touches, come from each view point's shared view
// (SharedViews), filtered by the viewer's send flags and its own entity.
#include <algorithm>
#include <cstring>

#include "engine/core/System.h"
#include "engine/server/GameVM.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"
#include "engine/server/Snapshots.h"
#include "engine/server/snapshot/SharedViews.h"
#include "engine/server/snapshot/VisibilityTests.h"

using namespace SnapshotVisibility;

namespace {

// Views through portals seen through portals stop here; a chain the module builds cannot exhaust
// the stack.
constexpr int kMaxPortalDepth = 8;
// View points one frame collects for the shared views; a viewer reaching more takes the long way.
constexpr int kMaxViewpoints = 32;

struct Viewpoints {
  int count = 0;
  bool overflowed = false;
  int cluster[kMaxViewpoints];
  int area[kMaxViewpoints];

  void Add(int leafCluster, int leafArea) {
    for (int i = 0; i < count; ++i) {
      if (cluster[i] == leafCluster && area[i] == leafArea) return;
    }
    if (count == kMaxViewpoints) {
      overflowed = true;
      return;
    }
    cluster[count] = leafCluster;
    area[count++] = leafArea;
  }
};

struct ViewContext {
  clientSnapshot_t& frame;
  snapshotEntityNumbers_t& numbers;
  int viewer;           // the viewing client's number, as its player state gives it
  vec3_t viewerOrigin;  // its entity's origin, read once per snapshot
  // Null: every entity is looked at. Else only these, and every view point is recorded.
  const std::vector<int>* entities;
  Viewpoints* viewpoints;
};

bool Marked(int num) {
  return sv.svEntities[std::size_t(num)].snapshotCounter == sv.snapshotCounter;
}

void AddEntity(ViewContext& view, int num) {
  sv.svEntities[std::size_t(num)].snapshotCounter = sv.snapshotCounter;
  snapshotEntityNumbers_t& numbers = view.numbers;
  if (numbers.numSnapshotEntities >= kMaxSnapshotEntityNumbers) return;
  numbers.snapshotEntities[numbers.numSnapshotEntities++] = num;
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

void AddVisibleFromPoint(ViewContext& view, const vec3_t origin, int depth);

// One entity seen (or not) from a view point.
void Visit(ViewContext& view, int num, int area, const uint8_t* pvs, bool novis,
           const vec3_t origin, int depth) {
  sgameEntity_t& ent = *SV_GentityNum(num);
  if (SV_ReadShared(ent.linked) == 0) return;
  FixNumber(ent, num, "FIXING ENT->S.NUMBER!!!");
  int flags = SV_ReadShared(ent.sendFlags);
  if (!SendFlagsAllow(ent, flags, view.viewer)) return;
  if (Marked(num)) return;

  if (novis || (flags & ENT_SEND_ALWAYS) ||
      ((flags & ENT_SEND_IN_RADIUS) && WithinSendRadius(ent, view.viewerOrigin))) {
    AddEntity(view, num);
    return;
  }
  if (flags & ENT_ORIGIN_CLUSTER) {
    if (InPVS(pvs, SV_ReadShared(ent.originCluster))) AddEntity(view, num);
    return;
  }
  if (!SeenThroughAreas(ent, area, pvs)) return;

  if (flags & ENT_VISDUMMY) {
    AddMaster(view, ent);
    return;
  }
  if (flags & ENT_VISDUMMY_MULTIPLE) {
    AddEntitiesNamingMaster(view, num);
    return;
  }
  AddEntity(view, num);
  if ((flags & ENT_PORTAL) && depth < kMaxPortalDepth && PortalInReach(ent, origin)) {
    vec3_t portalView;
    ReadVector(ent.s.origin2, portalView);
    AddVisibleFromPoint(view, portalView, depth + 1);
  }
}

void AddVisibleFromPoint(ViewContext& view, const vec3_t origin, int depth) {
  int leaf = CM_PointLeafnum(origin);
  int area = CM_LeafArea(leaf);
  int cluster = CM_LeafCluster(leaf);
  view.frame.areabytes = CM_WriteAreaBits(view.frame.areabits, area);
  const uint8_t* pvs = CM_ClusterPVS(cluster);
  const bool novis = sv_novis.Get();
  if (view.viewpoints != nullptr) view.viewpoints->Add(cluster, area);

  if (depth == 0) {
    const sgameEntity_t& self = *SV_GentityNum(view.viewer);
    if (SV_ReadShared(self.sendFlags) & ENT_SELF_PORTAL) {
      vec3_t portalView;
      ReadVector(self.s.origin2, portalView);
      AddVisibleFromPoint(view, portalView, depth + 1);
    }
  }

  if (view.entities != nullptr) {
    for (int num : *view.entities) Visit(view, num, area, pvs, novis, origin, depth);
  } else {
    for (int num = 0; num < sv.num_entities; ++num) {
      Visit(view, num, area, pvs, novis, origin, depth);
    }
  }
}

int FrameViewer(const clientSnapshot_t& frame) {
  int32_t viewer;
  std::memcpy(&viewer, frame.ps.bytes + kPlayerStateClientNumOffset, sizeof(viewer));
  if (viewer < 0 || viewer >= Net::kMaxEntities) Sys::Drop("SV_SvEntityForGentity: bad gEnt");
  return viewer;
}

SharedViews sharedViews;

// The frame's references in entity order, from the per-viewer part's numbers and the shared views
// of its view points; -1 when there are more than a frame holds.
int JoinViews(const Viewpoints& viewpoints, const snapshotEntityNumbers_t& numbers, int viewer,
              snapshotEntityRef_t* refs) {
  const SharedViews::View& first = sharedViews.ViewFrom(viewpoints.cluster[0], viewpoints.area[0]);
  if (viewpoints.count == 1 && numbers.numSnapshotEntities == 0 && !first.anyGated) {
    // The common frame: one view point's view without the viewer's own entity.
    int count = 0;
    for (std::size_t i = 0; i < first.entries.size(); ++i) {
      if (first.entries[i] == viewer) continue;
      if (count == kMaxSnapshotEntityNumbers) return -1;
      refs[count++] = first.refs[i];
    }
    return count;
  }

  static std::vector<snapshotEntityRef_t> joined;
  joined.clear();
  for (int v = 0; v < viewpoints.count; ++v) {
    const SharedViews::View& view = sharedViews.ViewFrom(viewpoints.cluster[v], viewpoints.area[v]);
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
      int num = view.entries[i] & SharedViews::kNumberMask;
      if (num == viewer) continue;
      if (view.entries[i] & SharedViews::kGated) {
        const sgameEntity_t& ent = *SV_GentityNum(num);
        if (!SendFlagsAllow(ent, SV_ReadShared(ent.sendFlags), viewer)) continue;
      }
      joined.push_back(view.refs[i]);
    }
  }
  for (int i = 0; i < numbers.numSnapshotEntities; ++i) {
    int num = numbers.snapshotEntities[i];
    joined.push_back(svs.snapshotStates.Take(num, SV_GentityNum(num)->s));
  }
  // One reading stores one state per entity, so equal numbers are equal references.
  std::sort(joined.begin(), joined.end());
  joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
  if (joined.size() > std::size_t(kMaxSnapshotEntityNumbers)) return -1;
  std::copy(joined.begin(), joined.end(), refs);
  return int(joined.size());
}

}  // namespace

void SV_AddEntitiesVisibleFromPoint(const float origin[3], clientSnapshot_t& frame,
                                    snapshotEntityNumbers_t& numbers) {
  if (sv.state == SS_DEAD) return;
  ViewContext view{frame, numbers, FrameViewer(frame), {}, nullptr, nullptr};
  ReadVector(SV_GentityNum(view.viewer)->s.origin, view.viewerOrigin);
  AddVisibleFromPoint(view, origin, 0);
}

void SV_BeginSharedViews() { sharedViews.BeginReading(); }

int SV_TakeEntitiesVisibleFromPoint(const float origin[3], clientSnapshot_t& frame,
                                    snapshotEntityRef_t* refs) {
  if (sv.state == SS_DEAD) return 0;
  static snapshotEntityNumbers_t numbers;
  numbers.numSnapshotEntities = 0;
  Viewpoints viewpoints;
  ViewContext view{frame,      numbers, FrameViewer(frame), {}, &sharedViews.PerViewerEntities(),
                   &viewpoints};
  ReadVector(SV_GentityNum(view.viewer)->s.origin, view.viewerOrigin);
  AddVisibleFromPoint(view, origin, 0);
  int count = viewpoints.overflowed ? -1 : JoinViews(viewpoints, numbers, view.viewer, refs);
  if (count >= 0) return count;

  // More than a frame holds (which ones stay out depends on the order they were found in), or
  // too many view points: every entity from every view point, as one list.
  sv.snapshotCounter++;
  sv.svEntities[std::size_t(view.viewer)].snapshotCounter = sv.snapshotCounter;
  numbers.numSnapshotEntities = 0;
  SV_AddEntitiesVisibleFromPoint(origin, frame, numbers);
  int* begin = numbers.snapshotEntities;
  int* end = begin + numbers.numSnapshotEntities;
  std::sort(begin, end);
  if (std::adjacent_find(begin, end) != end) Sys::Drop("SV_QsortEntityNumbers: duplicated entity");
  for (int i = 0; i < numbers.numSnapshotEntities; ++i) {
    refs[i] = svs.snapshotStates.Take(begin[i], SV_GentityNum(begin[i])->s);
  }
  return numbers.numSnapshotEntities;
}
