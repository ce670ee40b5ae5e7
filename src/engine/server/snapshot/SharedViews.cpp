/*
 * Sorts the linked entities into two lists on the first request of a reading, then answers each
 * pair of cluster and area from a view filled once and reused until BeginReading. Fill works from
 * the lists that Classify leaves, so both public calls classify first when that is still due.
 */
#include "engine/server/snapshot/SharedViews.h"

#include "engine/server/GameVM.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/ServerState.h"
#include "engine/server/snapshot/VisibilityTests.h"

using namespace SnapshotVisibility;

const std::vector<int>& SharedViews::PerViewerEntities() {
  if (!classified_) Classify();
  return perViewer_;
}

void SharedViews::Classify() {
  classified_ = true;
  perViewer_.clear();
  others_.clear();
  otherFlags_.clear();
  for (int num = 0; num < sv.num_entities; ++num) {
    sgameEntity_t& ent = *SV_GentityNum(num);
    if (SV_ReadShared(ent.linked) == 0) continue;
    FixNumber(ent, num, "FIXING ENT->S.NUMBER!!!");
    int flags = SV_ReadShared(ent.sendFlags);
    if (flags & ENT_SEND_NEVER) continue;
    if (flags & kPerViewer) {
      perViewer_.push_back(num);
      continue;
    }
    // The number and the gate share 16 bits: gated entity 5 becomes 0x8005, and kNumberMask gives
    // 5 back.
    others_.push_back(uint16_t(num | ((flags & kViewerGates) ? kGated : 0)));
    otherFlags_.push_back(flags);
  }
}

const SharedViews::View& SharedViews::ViewFrom(int cluster, int area) {
  if (!classified_) Classify();
  for (std::size_t i = 0; i < views_; ++i) {
    const View& view = *viewList_[i];
    if (view.cluster == cluster && view.area == area) return view;
  }
  // Views are held by pointer, so references returned earlier survive the list's growth.
  if (views_ == viewList_.size()) viewList_.push_back(std::make_unique<View>());
  View& view = *viewList_[views_++];
  view.cluster = cluster;
  view.area = area;
  Fill(view);
  return view;
}

void SharedViews::Fill(View& view) {
  view.entries.clear();
  view.refs.clear();
  view.anyGated = false;
  const uint8_t* pvs = CM_ClusterPVS(view.cluster);
  const bool novis = sv_novis.Get();
  for (std::size_t i = 0; i < others_.size(); ++i) {
    int num = others_[i] & kNumberMask;
    const sgameEntity_t& ent = *SV_GentityNum(num);
    // The viewer is unknown here, so its gates go untested and stay marked in the entry.
    if (!SeenFromLeaf(ent, otherFlags_[i], view.area, pvs, novis)) continue;
    view.entries.push_back(others_[i]);
    view.refs.push_back(svs.snapshotStates.Take(num, ent.s));
    view.anyGated |= (others_[i] & kGated) != 0;
  }
}
