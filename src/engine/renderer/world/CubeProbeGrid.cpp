/*
 * Sizes a uniform grid over the root node's bounds, picks leaf centres as probe positions and
 * gives each cell the index of one probe. The order matters: R_SetUpCubeProbeGrid sets the
 * spacing, dimensions and cells in world_t, R_PlaceCubeProbes then uses that spacing and fills the
 * leaf map, and R_FillCubeProbeCells needs both to walk the node tree from each cell's position.
 * R_GetNearestCubeMaps reads only the finished cells and the probe list, without touching the
 * tree. Cell values are indices into that list, so its order must not change afterwards.
 */
#include "engine/renderer/world/CubeProbeGrid.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/world/LoaderSupport.h"

namespace {

Log::Logger probeLog("renderer.world");

// At least one: a flat map still has a cell to look up.
std::uint32_t CellsOnAxis(float size, std::uint32_t spacing) {
  // Rounds up for whole sizes: with a spacing of 64, a size of 128 gives 191 / 64, cut to 2, and
  // 129 gives 192 / 64 = 3. A size of 0 gives 63 / 64, cut to 0, which the max lifts to 1.
  const float cells = (size + float(spacing) - 1) / float(spacing);
  return std::max(std::uint32_t(cells), 1u);
}

// Multiplies in 32 bits, so the caller must first have checked the spacing with CellsFor.
void SizeGrid(world_t& world, const float size[3], std::uint32_t spacing) {
  world.cubeProbeSpacing = spacing;
  world.numCubeProbeCells = 1;
  for (int k = 0; k < 3; ++k) {
    world.cubeProbeDims[k] = CellsOnAxis(size[k], spacing);
    world.numCubeProbeCells *= world.cubeProbeDims[k];
  }
}

// Counted in 64 bits: a huge map's product wraps 32.
std::uint64_t CellsFor(const float size[3], std::uint32_t spacing) {
  std::uint64_t total = 1;
  for (int k = 0; k < 3; ++k) {
    total *= CellsOnAxis(size[k], spacing);
  }
  return total;
}

bool IsWorldGeometry(const bspSurface_t* surface) {
  switch (*surface->data) {
    case SF_FACE:
    case SF_GRID:
    case SF_TRIANGLES:
    case SF_VBO_MESH:
      return true;
    default:
      return false;
  }
}

// Contents of -1 mark an inner node, anything else a leaf. A point exactly on a plane (d = 0) goes
// to child 1, the same choice R_FindProbeForPoint makes.
const bspNode_t* LeafAt(const world_t& world, const vec3_t point) {
  const bspNode_t* node = world.nodes;
  while (node->contents == -1) {
    const float d = DotProduct(point, node->plane->normal) - node->plane->dist;
    node = node->children[d > 0 ? 0 : 1];
  }
  return node;
}

void Centre(const bspNode_t& leaf, vec3_t centre) {
  for (int k = 0; k < 3; ++k) centre[k] = (leaf.mins[k] + leaf.maxs[k]) * 0.5f;
}

// The leaf's own cluster row (all visible without visibility or for a cluster outside the rows)
// tested at the cluster of the leaf holding its centre.
bool PassesVisibility(const world_t& world, const bspNode_t& leaf) {
  if (world.vis == nullptr || leaf.cluster < 0 || leaf.cluster >= world.numClusters) return true;
  vec3_t centre;
  Centre(leaf, centre);
  const int other = LeafAt(world, centre)->cluster;
  const std::uint8_t* row = world.vis + std::int64_t(leaf.cluster) * world.clusterBytes;
  return (row[leaf.cluster >> 3] & (1 << (other & 7))) != 0;
}

// Buckets of spacing-sized cubes holding the centres of the leaves given a probe.
class CentreIndex {
 public:
  explicit CentreIndex(float spacing) : spacing_(spacing) {}

  // Two centres within the spacing lie at most about one bucket apart on each axis, so only the
  // buckets around the centre are searched. The exact distance still decides, and a distance equal
  // to the spacing counts as within.
  bool AnyWithin(const vec3_t centre) const {
    std::array<std::int64_t, 3> low{}, high{};
    for (int k = 0; k < 3; ++k) {
      low[k] = Cell(centre[k] - spacing_);
      high[k] = Cell(centre[k] + spacing_);
    }
    for (std::int64_t x = low[0]; x <= high[0]; ++x) {
      for (std::int64_t y = low[1]; y <= high[1]; ++y) {
        for (std::int64_t z = low[2]; z <= high[2]; ++z) {
          const auto bucket = buckets_.find(Key({x, y, z}));
          if (bucket == buckets_.end()) continue;
          for (const auto& other : bucket->second) {
            if (Distance(other.data(), centre) <= spacing_) return true;
          }
        }
      }
    }
    return false;
  }

  void Add(const vec3_t centre) {
    buckets_[Key({Cell(centre[0]), Cell(centre[1]), Cell(centre[2])})].push_back(
        {centre[0], centre[1], centre[2]});
  }

 private:
  std::int64_t Cell(float value) const {
    // Floor, not truncation: truncating would merge the buckets on both sides of zero into one of
    // double width.
    return std::int64_t(std::floor(double(value) / spacing_));
  }
  // Negative cells wrap into the 21 bits, -1 becoming 0x1fffff. Cells that shared a key would only
  // share a bucket, as AnyWithin measures every centre it finds there.
  static std::uint64_t Key(const std::array<std::int64_t, 3>& cell) {
    // 21 bits an axis: a map spans far fewer cells than that.
    return (std::uint64_t(cell[0]) & 0x1fffff) | (std::uint64_t(cell[1]) & 0x1fffff) << 21 |
           (std::uint64_t(cell[2]) & 0x1fffff) << 42;
  }

  float spacing_;
  std::unordered_map<std::uint64_t, std::vector<std::array<float, 3>>> buckets_;
};

}  // namespace

void R_SetUpCubeProbeGrid(world_t& world, std::uint32_t spacing) {
  const bspNode_t& root = world.nodes[0];
  float size[3];
  // Inside-out bounds of a broken map count as flat.
  for (int k = 0; k < 3; ++k) size[k] = std::max(root.maxs[k] - root.mins[k], 0.0f);
  if (CellsFor(size, spacing) > kMaxCubeProbeCells) {
    const double volume = (double(size[0]) + 1) * (double(size[1]) + 1) * (double(size[2]) + 1);
    // Starting at spacing + 1 or higher makes sure the spacing rises. For a cube of side 65536 and
    // a spacing of 128, the cube root gives 812, which still means 81 cells an axis, 531441 in
    // all; the loop goes on to 820, where 80 an axis make 512000.
    std::uint32_t raised =
        std::max(std::uint32_t(std::cbrt(volume / kMaxCubeProbeCells)), spacing + 1);
    // The cube root ignores the rounding up per axis, which can still leave too many cells.
    while (CellsFor(size, raised) > kMaxCubeProbeCells) ++raised;
    probeLog.Notice("Map size too large (%f %f %f), using %u for cube probe spacing instead of %u",
                    size[0], size[1], size[2], raised, spacing);
    spacing = raised;
  }
  SizeGrid(world, size, spacing);
  world.cubeProbeCells = HunkArray<std::uint32_t>(world.numCubeProbeCells);
  // Until R_FillCubeProbeCells runs, every cell refers to probe 0.
  std::fill_n(world.cubeProbeCells, world.numCubeProbeCells, 0u);
}

bool R_LeafHasWorldGeometry(const world_t& world, const bspNode_t& leaf) {
  if (leaf.area == -1) return false;
  for (int i = 0; i < leaf.numMarkSurfaces; ++i) {
    const int mark = leaf.firstMarkSurface + i;
    // The view's list holds surface pointers, the world's own list holds indices into surfaces;
    // both are addressed by the same mark number.
    const bspSurface_t* surface = world.viewMarkSurfaces != nullptr
                                      ? world.viewMarkSurfaces[mark]
                                      : &world.surfaces[world.markSurfaces[mark]];
    if (IsWorldGeometry(surface)) return true;
  }
  return false;
}

std::int32_t R_FindProbeForPoint(const world_t& world, const CubeProbeLeafMap& leaves,
                                 const vec3_t point, const bspNode_t* node) {
  // A stack, not recursion: a hostile map's tree may be as deep as it has nodes.
  std::vector<const bspNode_t*> pending{node};
  while (!pending.empty()) {
    const bspNode_t* next = pending.back();
    pending.pop_back();
    if (next->contents == -1) {
      const float d = DotProduct(point, next->plane->normal) - next->plane->dist;
      const int near = d > 0 ? 0 : 1;
      // The far child is pushed first so that the near one is popped next, and its whole subtree
      // is finished before the far side is looked at.
      pending.push_back(next->children[near ^ 1]);
      pending.push_back(next->children[near]);
      continue;
    }
    if (!R_LeafHasWorldGeometry(world, *next)) continue;
    const auto probe = leaves.find(next);
    if (probe != leaves.end() && PassesVisibility(world, *next)) return probe->second;
  }
  return -1;
}

void R_PlaceCubeProbes(const world_t& world, std::vector<cubemapProbe_t>& probes,
                       CubeProbeLeafMap& leaves) {
  CentreIndex index(float(world.cubeProbeSpacing));
  for (int i = 0; i < world.numNodes; ++i) {
    const bspNode_t& leaf = world.nodes[i];
    if (leaf.contents == -1 || !R_LeafHasWorldGeometry(world, leaf)) continue;
    vec3_t centre;
    Centre(leaf, centre);
    // The first leaf in node order wins, and skipped centres are not added. With a spacing of 128
    // and centres at 0, 100 and 200 on one axis, 100 is dropped for being near 0, but 200 still
    // gets a probe.
    if (index.AnyWithin(centre)) continue;
    index.Add(centre);
    // The size is read before the push, so it is the index of the probe about to be added. The key
    // is the leaf's address, so the map holds only while world.nodes stays in place.
    leaves.emplace(&leaf, std::int32_t(probes.size()));
    probes.push_back({{centre[0], centre[1], centre[2]}, nullptr});
  }
}

void R_FillCubeProbeCells(world_t& world, const CubeProbeLeafMap& leaves) {
  R_ForEachCubeProbeCell(world, [&](std::uint32_t cell, const vec3_t position) {
    const std::int32_t probe = R_FindProbeForPoint(world, leaves, position, &world.nodes[0]);
    world.cubeProbeCells[cell] = probe < 0 ? 0 : std::uint32_t(probe);
  });
}

void R_GetNearestCubeMaps(const world_t& world, std::span<const cubemapProbe_t> probes,
                          const vec3_t point, const cubemapProbe_t** nearest, float* weights,
                          int count, vec3_t* gridPoints) {
  struct Corner {
    float at[3];
    std::uint32_t probe;
    float distance;
  };
  const bspNode_t& root = world.nodes[0];
  const std::uint32_t* dims = world.cubeProbeDims;
  float g[3];
  std::uint32_t cell[3];
  for (int k = 0; k < 3; ++k) {
    // From here on g is the point in units of cells from the grid's corner. It is not clamped to
    // the grid, so corner distances are measured from the real position even outside it.
    g[k] = float(double(point[k] - root.mins[k]) / double(world.cubeProbeSpacing));
    if (!std::isfinite(g[k])) g[k] = 0;
    // Clamped as a float: a point outside the world, or NaN, has no unsigned value.
    const float highest = float(dims[k] - 1);
    cell[k] = std::uint32_t(g[k] >= 0 ? std::min(g[k], highest) : 0.0f);
  }
  std::array<Corner, 8> corners{};
  // The bits of c choose the corner: c = 5 is one step in x and z, none in y. On the last cell of
  // an axis the step is clamped away, so the same corner, and its probe, can appear more than
  // once.
  for (int c = 0; c < 8; ++c) {
    const std::uint32_t offset[3] = {std::uint32_t(c >> 2 & 1), std::uint32_t(c >> 1 & 1),
                                     std::uint32_t(c & 1)};
    std::uint32_t at[3];
    for (int k = 0; k < 3; ++k) {
      at[k] = std::min(cell[k] + offset[k], dims[k] - 1);
      corners[c].at[k] = float(at[k]);
    }
    // The same x-fastest order in which R_ForEachCubeProbeCell numbers the cells.
    corners[c].probe = world.cubeProbeCells[at[0] + dims[0] * (at[1] + dims[1] * at[2])];
    corners[c].distance = Distance(g, corners[c].at);
  }
  // Sorted by distance in grid units to the corners, while the sum below uses world distances to
  // the probes' origins. Corners at equal distance come in no fixed order.
  std::ranges::sort(corners, {}, &Corner::distance);
  float sum = 0;
  for (int i = 0; i < count; ++i) sum += Distance(point, probes[corners[i].probe].origin);
  for (int i = 0; i < count; ++i) {
    const cubemapProbe_t& probe = probes[corners[i].probe];
    // Points into the caller's probes, so it is valid only until that storage moves.
    nearest[i] = &probe;
    // Every probe at the point (or a point at infinity): no distance to share out.
    weights[i] =
        sum > 0 && std::isfinite(sum) ? Distance(point, probe.origin) / sum : 1.0f / float(count);
    if (gridPoints != nullptr) VectorCopy(corners[i].at, gridPoints[i]);
  }
}
