// What a viewpoint sees apart from the viewer, worked out once per reading of the game: which
// linked entities need work per viewer (send radius, vis dummies, portals), and for each viewpoint
// (a leaf's cluster and area) the other entities it sees, with their stored states. A viewer's
// frame is then this view filtered by its send flags and its own entity, joined with what its
// per-viewer work adds. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/server/snapshot/EntityStates.h"

class SharedViews {
 public:
  // An entry whose send flags name clients (single client, not single client, client masks).
  static constexpr uint16_t kGated = 0x8000;
  static constexpr uint16_t kNumberMask = 0x1FFF;

  struct View {
    int cluster;
    int area;
    // Ascending entity numbers, each with kGated when the viewer's number decides.
    std::vector<uint16_t> entries;
    std::vector<snapshotEntityRef_t> refs;  // the stored state of each entry
    bool anyGated;
  };

  // Forgets the views: the game may have changed.
  void BeginReading() {
    classified_ = false;
    views_ = 0;
  }
  // The linked entities, not never-sent, with per-viewer flags, in number order.
  const std::vector<int>& PerViewerEntities();
  // What a leaf with this cluster and area sees; valid for the reading.
  const View& ViewFrom(int cluster, int area);

 private:
  void Classify();
  void Fill(View& view);

  bool classified_ = false;
  std::vector<int> perViewer_;
  // Linked entities, not never-sent, without per-viewer flags: numbers with kGated, and flags.
  std::vector<uint16_t> others_;
  std::vector<int32_t> otherFlags_;
  // Kept from reading to reading for their storage; the first views_ are this reading's.
  std::vector<std::unique_ptr<View>> viewList_;
  std::size_t views_ = 0;
};
