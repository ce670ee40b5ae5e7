/*
 * Packs the drawable world surfaces into one vertex and one index array and joins those that can
 * be drawn together. The plan chooses the surfaces, groups them leaf by leaf and fixes their
 * order; filling copies them in that order and records where each one's indexes start; attaching
 * hands out the buffers and builds the list of view surfaces; merging makes one mesh per group and
 * redirects that list. Merging relies on the results of filling and attaching, so they come first,
 * and all steps need the same plan and unchanged geometry.
 */
#include "engine/renderer/world/WorldBuffers.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "engine/core/MathBounds.h"
#include "engine/renderer/state/VBOMeshSurface.h"
#include "engine/renderer/world/LoaderSupport.h"

namespace {

// The fields faces, soups and grids share, wherever their record keeps them.
struct SurfaceGeometry {
  int numVerts;
  const srfVert_t* verts;
  int numTriangles;
  const int32_t (*triangles)[3];
  const vec3_t* bounds;
  int32_t* firstIndex;
  VBO** vbo;
  IBO** ibo;
};

template <typename Record>
SurfaceGeometry GeometryOf(Record& record) {
  return {record.numVerts, record.verts,       record.numTriangles, record.triangles,
          record.bounds,   &record.firstIndex, &record.vbo,         &record.ibo};
}

// Reads the type through data to choose the record to cast to. Anything but a grid is taken for a
// triangle record, so callers pass only surfaces that Eligible has accepted.
SurfaceGeometry Geometry(const bspSurface_t& surface) {
  if (*surface.data == SF_GRID) return GeometryOf(*reinterpret_cast<srfGrid_t*>(surface.data));
  return GeometryOf(*reinterpret_cast<srfTriangles_t*>(surface.data));
}

// A negative shaderOrder keeps a surface out of the buffers, as does a kind without geometry of
// its own, such as a flare or a skipped surface.
bool Eligible(const world_t& world, std::span<const int> shaderOrder, int surface) {
  const surfaceType_t kind = *world.surfaces[surface].data;
  return shaderOrder[std::size_t(surface)] >= 0 &&
         (kind == SF_FACE || kind == SF_GRID || kind == SF_TRIANGLES);
}

bool SameKey(const bspSurface_t& a, const bspSurface_t& b) {
  return a.fogIndex == b.fogIndex && a.shader == b.shader && a.lightmapNum == b.lightmapNum;
}

// Where each surface was grouped: its leaf among the leaves and its place in that leaf's list.
struct Placement {
  int leaf = 0;
  // -1 means not grouped, which sorts ahead of the members of a group from the same leaf.
  int position = -1;
};

// Within each leaf, a surface without a group becomes leader and takes every later one with the
// same key. A surface listed in several leaves stays with the first group it joins. The group
// number is the leader's surface number, and -1 means none.
void GroupLeaves(const world_t& world, std::span<const int> shaderOrder, WorldBufferPlan& plan,
                 std::vector<Placement>& placements) {
  for (int node = world.numDecisionNodes; node < world.numNodes; ++node) {
    const bspNode_t& leaf = world.nodes[node];
    const int32_t* marks = world.markSurfaces + leaf.firstMarkSurface;
    for (int i = 0; i < leaf.numMarkSurfaces; ++i) {
      const int leader = marks[i];
      if (!Eligible(world, shaderOrder, leader) || plan.groups[std::size_t(leader)] != -1) continue;
      // Set before the search, so that a second mark of the same surface in this leaf does not
      // join it to itself.
      plan.groups[std::size_t(leader)] = leader;
      placements[std::size_t(leader)] = {node - world.numDecisionNodes, i};
      bool joined = false;
      for (int j = i + 1; j < leaf.numMarkSurfaces; ++j) {
        const int other = marks[j];
        if (!Eligible(world, shaderOrder, other) || plan.groups[std::size_t(other)] != -1 ||
            !SameKey(world.surfaces[leader], world.surfaces[other])) {
          continue;
        }
        plan.groups[std::size_t(other)] = leader;
        placements[std::size_t(other)] = {node - world.numDecisionNodes, j};
        joined = true;
      }
      // A leader that found no partner is released, and a later leaf that also lists it may still
      // group it.
      if (!joined) {
        plan.groups[std::size_t(leader)] = -1;
        placements[std::size_t(leader)].position = -1;
      }
    }
  }
}

}  // namespace

WorldBufferPlan R_PlanWorldBuffers(const world_t& world, std::span<const int> shaderOrder) {
  WorldBufferPlan plan;
  std::vector<int> eligible;
  for (int i = 0; i < world.numSurfaces; ++i) {
    if (!Eligible(world, shaderOrder, i)) continue;
    const SurfaceGeometry geometry = Geometry(world.surfaces[i]);
    plan.numVerts += geometry.numVerts;
    plan.numTriangles += geometry.numTriangles;
    eligible.push_back(i);
  }
  // Returns a fresh plan, so the counts are zero and sorted is empty even if one of the two sums
  // was not.
  if (plan.numVerts == 0 || plan.numTriangles == 0) return WorldBufferPlan{};

  plan.groups.assign(std::size_t(world.numSurfaces), -1);
  std::vector<Placement> placements(std::size_t(world.numSurfaces));
  GroupLeaves(world, shaderOrder, plan, placements);

  // Shader, lightmap and fog come first, then the leaf, so the members of a group lie next to each
  // other as long as equal shaders have equal shaderOrder. The surface number at the end makes
  // every key distinct and the order repeatable.
  const auto key = [&](int i) {
    const bspSurface_t& surface = world.surfaces[i];
    const Placement& placement = placements[std::size_t(i)];
    return std::make_tuple(shaderOrder[std::size_t(i)], surface.lightmapNum, surface.fogIndex,
                           placement.leaf, placement.position, i);
  };
  std::sort(eligible.begin(), eligible.end(), [&](int a, int b) { return key(a) < key(b); });
  plan.sorted = std::move(eligible);
  return plan;
}

// The caller provides room for plan.numVerts vertices and plan.numTriangles triangles; nothing
// here checks the space.
void R_FillWorldBuffers(const world_t& world, const WorldBufferPlan& plan, srfVert_t* verts,
                        uint32_t (*triangles)[3]) {
  uint32_t numVerts = 0;
  uint32_t numTriangles = 0;
  for (int i : plan.sorted) {
    const SurfaceGeometry geometry = Geometry(world.surfaces[i]);
    *geometry.firstIndex = int32_t(3 * numTriangles);
    for (int t = 0; t < geometry.numTriangles; ++t) {
      for (int k = 0; k < 3; ++k) {
        // Surface indexes start at 0 for each surface. Adding the vertices already written makes
        // them valid for the shared array: after a surface of 4 vertices, index 2 of the next one
        // becomes 6.
        triangles[numTriangles][k] = numVerts + uint32_t(geometry.triangles[t][k]);
      }
      ++numTriangles;
    }
    std::copy_n(geometry.verts, geometry.numVerts, verts + numVerts);
    numVerts += uint32_t(geometry.numVerts);
  }
}

void R_AttachWorldBuffers(world_t& world, const WorldBufferPlan& plan, VBO* vbo, IBO* ibo) {
  for (int i : plan.sorted) {
    const SurfaceGeometry geometry = Geometry(world.surfaces[i]);
    *geometry.vbo = vbo;
    *geometry.ibo = ibo;
  }
  // At first every mark points to its own surface. Merging later replaces only the entries of
  // grouped ones.
  world.viewMarkSurfaces = HunkArray<bspSurface_t*>(world.numMarkSurfaces);
  for (int i = 0; i < world.numMarkSurfaces; ++i) {
    world.viewMarkSurfaces[i] = &world.surfaces[world.markSurfaces[i]];
  }
}

// Relies on the sorted order: a group is one unbroken run, so the index range of its members is
// contiguous and a single mesh can cover it without copying any indexes.
WorldMergeCounts R_MergeWorldSurfaces(world_t& world, const WorldBufferPlan& plan, VBO* vbo,
                                      IBO* ibo) {
  WorldMergeCounts counts;
  int previous = -1;
  for (int i : plan.sorted) {
    const int group = plan.groups[std::size_t(i)];
    if (group == -1) {
      ++counts.unmerged;
    } else if (group != previous) {
      ++counts.merged;
    }
    previous = group;
  }
  world.mergedSurfaces = counts.merged > 0 ? HunkArray<bspSurface_t>(counts.merged) : nullptr;

  // The merged surface of each run, by its leader's surface number.
  std::vector<bspSurface_t*> mergedByGroup(std::size_t(world.numSurfaces), nullptr);
  int next = 0;
  for (std::size_t run = 0; run < plan.sorted.size();) {
    const int group = plan.groups[std::size_t(plan.sorted[run])];
    std::size_t end = run + 1;
    if (group == -1) {
      run = end;
      continue;
    }
    while (end < plan.sorted.size() && plan.groups[std::size_t(plan.sorted[end])] == group) ++end;

    const bspSurface_t& first = world.surfaces[plan.sorted[run]];
    uint32_t numIndexes = 0;
    int numVerts = 0;
    vec3_t bounds[2] = {{99999, 99999, 99999}, {-99999, -99999, -99999}};
    for (std::size_t k = run; k < end; ++k) {
      const SurfaceGeometry geometry = Geometry(world.surfaces[plan.sorted[k]]);
      numIndexes += uint32_t(3 * geometry.numTriangles);
      numVerts += geometry.numVerts;
      AddPointToBounds(geometry.bounds[0], bounds[0], bounds[1]);
      AddPointToBounds(geometry.bounds[1], bounds[0], bounds[1]);
    }
    if (numIndexes > 0 && numVerts > 0) {
      auto* mesh = HunkArray<srfVBOMesh_t>(1);
      mesh->surfaceType = SF_VBO_MESH;
      mesh->numIndexes = numIndexes;
      // The run's first surface has the lowest start, as written by R_FillWorldBuffers; the
      // indexes of the other members follow directly.
      mesh->firstIndex = uint32_t(*Geometry(first).firstIndex);
      mesh->vbo = vbo;
      mesh->ibo = ibo;
      VectorCopy(bounds[0], mesh->bounds[0]);
      VectorCopy(bounds[1], mesh->bounds[1]);
      BoundsToSphere(mesh->bounds, mesh->origin, mesh->radius);
      mesh->shader = first.shader;
      mesh->lightmapNum = first.lightmapNum;
      mesh->fogIndex = first.fogIndex;
      mesh->numVerts = numVerts;

      bspSurface_t& merged = world.mergedSurfaces[next];
      merged.viewCount = -1;
      merged.shader = first.shader;
      merged.lightmapNum = first.lightmapNum;
      merged.fogIndex = first.fogIndex;
      merged.portalNum = -1;
      merged.data = reinterpret_cast<surfaceType_t*>(&mesh->surfaceType);
      mergedByGroup[std::size_t(group)] = &merged;
    }
    // Advances even when the run had no geometry and made no mesh, in step with the count above.
    // Such a group has no entry in mergedByGroup, so its marks keep their own surfaces.
    ++next;
    run = end;
  }

  // Every mark of a grouped surface is redirected, also in leaves other than the one that formed
  // the group, so several marks can point to the same merged surface.
  for (int i = 0; i < world.numMarkSurfaces; ++i) {
    const int group = plan.groups[std::size_t(world.markSurfaces[i])];
    if (group != -1 && mergedByGroup[std::size_t(group)] != nullptr) {
      world.viewMarkSurfaces[i] = mergedByGroup[std::size_t(group)];
    }
  }
  return counts;
}
