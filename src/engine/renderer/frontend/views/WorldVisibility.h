// What of the loaded world a view can see: the leaf holding a point, the potentially-visible-set
// tests between two points, the marking of what the view's cluster sees (kept for the last
// kVisSlots clusters), the area mask, and the frustum walk that adds the world's surfaces.
//
// Main thread only.
#pragma once

#include "engine/core/MathVector.h"
#include "engine/renderer/state/SceneRecords.h"

struct bspSurface_t;

// Drops "R_PointInLeaf: bad model" without a world.
bspNode_t* R_PointInLeaf(const vec3_t point);
// 1 when b's cluster is visible from a's; 1 also for points outside every cluster.
int R_PointsVisible(const vec3_t a, const vec3_t b);
// The same through what is visible from anything a's cluster sees.
int R_PointsVisibleExtended(const vec3_t a, const vec3_t b);

// Marks what the current view's cluster sees and adds the visible world surfaces.
void R_MarkLeaves();
// Plane mask bit i: frustum plane i still to be tested.
void R_WalkWorldNodes(bspNode_t* node, int planeMask);
void R_AddLeafSurfaces(bspNode_t* leaf, int planeMask);
// 0 when the surface was already handled in this view, else 1.
int R_AddBrushSurface(bspSurface_t* surface, int fogNum, int portalNum, int planeMask);

// Whether the face's culling hides it from the point: a front-sided face seen from more than 8
// units behind its plane, a back-sided one from as far in front.
bool R_FaceTurnedAwayFrom(const bspSurface_t& surface, const vec3_t point);

// Forgets every cached cluster and the collected leaves; for a newly loaded world.
void R_ResetVisibility();

// The cluster slots, for tests. An empty slot is not -1, the cluster of solid space, so a view
// from solid space never takes an empty or invalidated slot's stale marking for its own.
constexpr int kEmptyVisSlot = -2;
struct VisibilitySlots {
  int current;
  int clusters[kVisSlots];
  int visitCounts[kVisSlots];
};
const VisibilitySlots& R_VisibilitySlots();
