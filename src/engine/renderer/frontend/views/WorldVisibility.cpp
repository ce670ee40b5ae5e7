/*
 * Finds what a view sees of the world tree and adds its surfaces. R_MarkLeaves picks a cached slot
 * for the view's cluster or fills one, stamping leaves and their ancestors with the slot's visit
 * count. R_WalkWorldNodes then follows the nodes that carry the current count, drops those outside
 * the frustum and hands the leaves on, and each surface is culled once more by itself before it is
 * added. Slots, view stamp and collected leaves share one state, which is emptied when the world
 * changes, except for the view stamp.
 */
#include "engine/renderer/frontend/views/WorldVisibility.h"

#include <cstring>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/MathBounds.h"
#include "engine/core/System.h"
#include "engine/renderer/frontend/culling/ViewGeometry.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/VBOMeshSurface.h"
#include "engine/renderer/state/WorldSurfaces.h"

namespace {

Cvar::Modified<Cvar::Cvar<bool>> r_showCluster("r_showCluster",
                                               "print PVS cluster at current location", Cvar::NONE,
                                               false);

constexpr int kFrustumCullPlanes = 5;
// Bits 0 to 4 set, which is 31: all five planes are still to be tested.
constexpr int kAllPlanes = (1 << kFrustumCullPlanes) - 1;
constexpr int kMaxFixedLeaves = 32;
constexpr int kContentsSolid = 1;
// How far behind its plane a one-sided face may be seen from and still be drawn.
constexpr float kFacePlaneEpsilon = 8;

struct VisibilityState {
  world_t* world;
  // Compared along with the pointer, so that a new load at the same address is noticed too.
  uint32_t worldLoadNumber;
  VisibilitySlots slots;
  // Counts views over the frames; the frame's view count starts again every frame.
  int viewStamp;
  // Filled by MarkSlot for RDF_NOVIS views; how many entries are in use is kept in the world's
  // numFixedLeaves.
  bspNode_t* fixedLeaves[kMaxFixedLeaves];
};
VisibilityState state;

void ResetSlots() {
  for (int& cluster : state.slots.clusters) cluster = kEmptyVisSlot;
}

// A new world invalidates what the slots and the collected leaves refer to.
void FollowWorld(world_t* world) {
  const uint32_t loadNumber = world != nullptr ? world->loadNumber : 0;
  if (state.world == world && state.worldLoadNumber == loadNumber) return;
  // The stamp must survive the reset. Surfaces keep the viewCount they were last given, so a
  // restarted stamp could equal an old one and the surface would be skipped as already handled.
  const int viewStamp = state.viewStamp;
  state = {};
  state.viewStamp = viewStamp;
  state.world = world;
  state.worldLoadNumber = loadNumber;
  // The zeroed slots would otherwise claim to hold cluster 0.
  ResetSlots();
}

bool ClusterInRange(const world_t& world, int cluster) {
  return cluster >= 0 && cluster < world.numClusters;
}

// Row n starts n * clusterBytes into the table; the product is widened first so that it does not
// overflow an int. Without a table, or for a cluster out of range, the world's novis row is
// returned instead.
const uint8_t* ClusterRow(const world_t& world, const uint8_t* rows, int cluster) {
  if (rows == nullptr || !ClusterInRange(world, cluster)) return world.novis;
  return rows + std::ptrdiff_t(cluster) * world.clusterBytes;
}

// Bits count from the lowest of each byte: bit 10 is bit 2 of byte 1.
bool RowBit(const uint8_t* row, int bit) { return ((row[bit >> 3] >> (bit & 7)) & 1) != 0; }

int PointsVisible(const vec3_t a, const vec3_t b, const uint8_t* rows) {
  const world_t& world = *rendererGlobals.world;
  const bspNode_t* leafA = R_PointInLeaf(a);
  const bspNode_t* leafB = R_PointInLeaf(b);
  if (!ClusterInRange(world, leafA->cluster) || world.vis == nullptr) return 1;
  // A second point outside every cluster is taken as visible, as the all-visible row would say.
  if (!ClusterInRange(world, leafB->cluster)) return 1;
  // The cluster of a picks the row and the cluster of b the bit in it.
  return RowBit(ClusterRow(world, rows, leafA->cluster), leafB->cluster) ? 1 : 0;
}

// A set bit in the area mask hides the area. Negative areas and those past the end of the mask
// have no bit and count as not hidden.
bool AreaHidden(int area) {
  if (area < 0) return false;
  const auto* mask = reinterpret_cast<const uint8_t*>(rendererGlobals.refdef.areaMask);
  if (area >= int(sizeof(rendererGlobals.refdef.areaMask) * 8)) return false;
  return RowBit(mask, area);
}

// Stops at the first node that already has the count: whatever stamped it also reached the root,
// so the rest of the path is done. Leaves with common ancestors therefore share the climb.
void StampWithAncestors(bspNode_t* node, int slot, int count) {
  for (; node != nullptr && node->visCounts[slot] != count; node = node->parent) {
    node->visCounts[slot] = count;
  }
}

void MarkSlot(world_t& world, int slot, int cluster) {
  const int count = state.slots.visitCounts[slot];
  // Here neither the visibility row nor the area mask is consulted; inner nodes, whose contents
  // are -1, are stamped along with the leaves that are not solid.
  if (r_novis->integer != 0 || cluster == -1) {
    for (int i = 0; i < world.numNodes; ++i) {
      if (world.nodes[i].contents != kContentsSolid) world.nodes[i].visCounts[slot] = count;
    }
    return;
  }
  const bool fixedLeafSet = (rendererGlobals.refdef.flags & RDF_NOVIS) != 0;
  const uint8_t* row = ClusterRow(world, world.vis, cluster);
  // Leaves only: their ancestors are stamped with them, and only leaves are collected.
  for (int i = world.numDecisionNodes; i < world.numNodes; ++i) {
    bspNode_t& node = world.nodes[i];
    const bool passes =
        world.vis == nullptr || !ClusterInRange(world, node.cluster) || RowBit(row, node.cluster);
    // The area mask can still reject a leaf that passed because it has no valid cluster or the
    // world has no visibility data.
    if (!passes || AreaHidden(node.area)) continue;
    if (fixedLeafSet) {
      int& numFixed = world.numFixedLeaves;
      if (numFixed < kMaxFixedLeaves) state.fixedLeaves[numFixed++] = &node;
      // In this mode the surfaces are added directly and no node gets the slot's new count, so the
      // walk that follows does not add them again.
      R_AddLeafSurfaces(&node, kAllPlanes);
    } else {
      StampWithAncestors(&node, slot, count);
    }
  }
}

void UpdateSlot(world_t& world, int slot, int cluster, int area) {
  VisibilitySlots& slots = state.slots;
  slots.current = slot;
  slots.clusters[slot] = cluster;
  // Raising the count before marking makes every stamp of the slot's former cluster stale at once,
  // with no pass to clear the nodes.
  ++slots.visitCounts[slot];
  if (r_showCluster.Get()) {
    Log::Notice("update cluster:%i  area:%i  index:%i", cluster, area, slot);
  }
  MarkSlot(world, slot, cluster);
}

// Finds the slot of the view's cluster, or marks the tree for it in the next slot.
void ChooseSlot(world_t& world) {
  const bspNode_t* leaf = R_PointInLeaf(rendererGlobals.viewParms.visOrigin);
  const int cluster = leaf->cluster;
  rendererGlobals.viewCluster = cluster;
  VisibilitySlots& slots = state.slots;
  // A modified value skips the lookup below, so the cluster is marked again even if a slot already
  // holds it.
  const bool forceMiss = r_showCluster.GetModifiedValue().has_value();
  // The area mask has gone into the stamps of every slot, so a change to it invalidates them all
  // and not just the current one.
  if (rendererGlobals.refdef.areaMaskChanged) {
    ResetSlots();
    UpdateSlot(world, 0, cluster, leaf->area);
    return;
  }
  if (!forceMiss) {
    for (int slot = 0; slot < kVisSlots; ++slot) {
      if (slots.clusters[slot] != cluster) continue;
      if (slot != slots.current && r_showCluster.Get()) {
        Log::Notice("found cluster:%i  area:%i  index:%i", cluster, leaf->area, slot);
      }
      // A hit needs no marking, as the nodes still carry this slot's count.
      slots.current = slot;
      return;
    }
  }
  // Slots are replaced in turn, and slot 0 follows the last.
  UpdateSlot(world, (slots.current + 1) % kVisSlots, cluster, leaf->area);
}

// The default case fits faces and triangles only; R_AddBrushSurface turns other types away before
// it asks for bounds.
const vec3_t* SurfaceBounds(const bspSurface_t& surface) {
  switch (*surface.data) {
    case SF_GRID:
      return reinterpret_cast<const srfGrid_t*>(surface.data)->bounds;
    case SF_VBO_MESH:
      return reinterpret_cast<const srfVBOMesh_t*>(surface.data)->bounds;
    default:
      return reinterpret_cast<const srfTriangles_t*>(surface.data)->bounds;
  }
}

bool FacePlaneCulled(const bspSurface_t& surface) {
  return r_facePlaneCull->integer != 0 &&
         R_FaceTurnedAwayFrom(surface, rendererGlobals.orientation.viewOrigin);
}

}  // namespace

bspNode_t* R_PointInLeaf(const vec3_t point) {
  const world_t* world = rendererGlobals.world;
  if (world == nullptr || world->nodes == nullptr) Sys::Drop("R_PointInLeaf: bad model");
  bspNode_t* node = world->nodes;
  // Inner nodes have contents -1, so the loop ends at the first leaf. A point exactly on a plane
  // gives d = 0 and goes to child 1.
  while (node->contents == -1) {
    const float d = DotProduct(point, node->plane->normal) - node->plane->dist;
    node = node->children[d > 0 ? 0 : 1];
  }
  return node;
}

int R_PointsVisible(const vec3_t a, const vec3_t b) {
  return PointsVisible(a, b,
                       rendererGlobals.world != nullptr ? rendererGlobals.world->vis : nullptr);
}

int R_PointsVisibleExtended(const vec3_t a, const vec3_t b) {
  return PointsVisible(
      a, b, rendererGlobals.world != nullptr ? rendererGlobals.world->visClusters : nullptr);
}

void R_MarkLeaves() {
  // Brush models of the view are stamped with it too, with or without the world.
  ++state.viewStamp;
  world_t* world = rendererGlobals.world;
  // A world record without a tree (the front end's tests make them) has nothing to walk.
  if (r_drawworld->integer == 0 || world == nullptr || world->nodes == nullptr ||
      (rendererGlobals.refdef.flags & RDF_NOWORLDMODEL) != 0) {
    return;
  }
  // Must come before any use of the slots or the collected leaves, which may still belong to
  // another world.
  FollowWorld(world);
  viewParameters_t& view = rendererGlobals.viewParms;
  // The bounds start inverted so that the first leaf added sets both corners; they stay inverted
  // if none is.
  VectorSet(view.visibleBounds[0], 99999, 99999, 99999);
  VectorSet(view.visibleBounds[1], -99999, -99999, -99999);
  // R_AddBrushSurface compares the current entity with the world entity to choose its cull test,
  // and the face test reads the orientation, so both are set before any surface is added.
  rendererGlobals.currentEntity = &rendererGlobals.worldEntity;
  rendererGlobals.orientation = view.worldOrientation;

  // Once leaves have been collected, later views with this flag reuse them and need neither a slot
  // nor the walk.
  if ((rendererGlobals.refdef.flags & RDF_NOVIS) != 0 && world->numFixedLeaves > 0) {
    for (int i = 0; i < world->numFixedLeaves; ++i) {
      R_AddLeafSurfaces(state.fixedLeaves[i], kAllPlanes);
    }
    return;
  }
  // With r_lockpvs set the current slot stays as it is, while the frustum tests still follow the
  // view.
  if (r_lockpvs->integer == 0) ChooseSlot(*world);
  // FIXME: the frame's list of visited nodes for the back end's node drawing is not kept yet.
  R_WalkWorldNodes(world->nodes, kAllPlanes);
}

// Recurses into one child and loops on to the other. The mask is passed by value, so planes
// cleared inside the first child's subtree are still tested for the second.
void R_WalkWorldNodes(bspNode_t* node, int planeMask) {
  const int slot = state.slots.current;
  const int count = state.slots.visitCounts[slot];
  const frustum_t& frustum = rendererGlobals.viewParms.frustumSets[0];
  for (;;) {
    // The material system takes the whole world, seen or not.
    if (node->visCounts[slot] != count && !materialCollection.collecting) return;
    // An empty leaf has nothing to add, and returning here also keeps it out of the view's
    // visibleBounds.
    if (node->contents != -1 && node->numMarkSurfaces == 0) return;
    if (r_nocull->integer == 0) {
      for (int i = 0; i < kFrustumCullPlanes; ++i) {
        if ((planeMask & (1 << i)) == 0) continue;
        const int side = BoxOnPlaneSide(node->mins, node->maxs, frustum[i]);
        if (side == kSideBack) return;
        // A box wholly in front of a plane has its children in front too, so the subtree skips
        // that plane: clearing plane 1 turns mask 31 into 29.
        if (side == kSideFront) planeMask &= ~(1 << i);
      }
    }
    if (node->contents != -1) {
      R_AddLeafSurfaces(node, planeMask);
      return;
    }
    // The camera orientation's view origin stays at zero, so the order does not follow the viewer;
    // either order adds the same surfaces.
    const float* origin = rendererGlobals.viewParms.camera.viewOrigin;
    const int first = DotProduct(origin, node->plane->normal) - node->plane->dist > 0 ? 0 : 1;
    R_WalkWorldNodes(node->children[first], planeMask);
    node = node->children[first ^ 1];
  }
}

void R_AddLeafSurfaces(bspNode_t* leaf, int planeMask) {
  viewParameters_t& view = rendererGlobals.viewParms;
  // The bounds grow by the whole leaf, whether or not its surfaces survive culling.
  AddPointToBounds(leaf->mins, view.visibleBounds[0], view.visibleBounds[1]);
  AddPointToBounds(leaf->maxs, view.visibleBounds[0], view.visibleBounds[1]);
  world_t& world = *rendererGlobals.world;
  for (int i = 0; i < leaf->numMarkSurfaces; ++i) {
    const int mark = leaf->firstMarkSurface + i;
    // Both tables use the same mark index, but viewMarkSurfaces holds pointers and markSurfaces
    // holds indexes into the surfaces.
    bspSurface_t& surface = world.viewMarkSurfaces != nullptr
                                ? *world.viewMarkSurfaces[mark]
                                : world.surfaces[world.markSurfaces[mark]];
    R_AddBrushSurface(&surface, surface.fogIndex, surface.portalNum, planeMask);
  }
}

int R_AddBrushSurface(bspSurface_t* surface, int fogNum, int portalNum, int planeMask) {
  // Several leaves can list the same surface, and only the first to reach it in a view gets past
  // here. The stamp is set before culling, so a culled surface is not tested again either.
  if (surface->viewCount == state.viewStamp) return 0;
  surface->viewCount = state.viewStamp;
  const surfaceType_t type = *surface->data;
  // With r_nocull set the type filter is skipped along with the cull tests.
  if (r_nocull->integer == 0) {
    if (type == SF_GRID && r_nocurves->integer != 0) return 1;
    if (type == SF_FACE && FacePlaneCulled(*surface)) return 1;
    if (type != SF_FACE && type != SF_GRID && type != SF_TRIANGLES && type != SF_VBO_MESH) {
      return 1;
    }
    // A zero mask from the walk means the leaf lies wholly in front of every plane, so the surface
    // needs no test of its own.
    if (planeMask != 0) {
      const vec3_t* bounds = SurfaceBounds(*surface);
      const cullResult_t cull = rendererGlobals.currentEntity == &rendererGlobals.worldEntity
                                    ? R_CullWorldBox(bounds)
                                    : R_CullLocalBounds(bounds);
      if (cull == CULL_OUT) return 1;
    }
  }
  R_AddDrawSurf(reinterpret_cast<int32_t*>(surface->data), surface->shader, surface->lightmapNum,
                fogNum, true, portalNum);
  return 1;
}

bool R_FaceTurnedAwayFrom(const bspSurface_t& surface, const vec3_t point) {
  const auto& face = *reinterpret_cast<const srfTriangles_t*>(surface.data);
  // The signed distance from the plane. For a front-sided face in a plane at height 100 facing up,
  // a point at 95 gives -5 and the face is kept; a point at 90 gives -10 and it is hidden.
  const float d = DotProduct(point, face.plane.normal) - face.plane.dist;
  switch (surface.shader->cull) {
    case faceCull_t::FRONT_SIDED:
      return d < -kFacePlaneEpsilon;
    case faceCull_t::BACK_SIDED:
      return d > kFacePlaneEpsilon;
    case faceCull_t::TWO_SIDED:
      return false;
  }
  return false;
}

void R_ResetVisibility() {
  // The count lives in the world and not in the state, so it has to be cleared separately, while
  // the world last followed can still be written to.
  if (state.world != nullptr) state.world->numFixedLeaves = 0;
  const int viewStamp = state.viewStamp;
  state = {};
  state.viewStamp = viewStamp;
  ResetSlots();
}

const VisibilitySlots& R_VisibilitySlots() { return state.slots; }
