// Where the world's reflection probes stand and which probe each cell of the probe grid over the
// world uses: the grid's size at load, the probe placement at the leaves' centres, the cell
// filling, and the lookups the shading makes.
//
// Main thread. No GL: rendering the probes' faces is the caller's.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/renderer/state/SceneRecords.h"

// The most cells a grid may have before its spacing is raised.
constexpr std::uint32_t kMaxCubeProbeCells = 0x80000;

// Sizes the grid over the root node's bounds for the spacing, raising the spacing (with a notice)
// when the cells would be too many, and gives it zeroed hunk cells.
void R_SetUpCubeProbeGrid(world_t& world, std::uint32_t spacing);

// The leaf's area is not -1 and it draws a face, grid, triangles or merged mesh.
bool R_LeafHasWorldGeometry(const world_t& world, const bspNode_t& leaf);

// The leaves that received a probe of their own.
using CubeProbeLeafMap = std::unordered_map<const bspNode_t*, std::int32_t>;

// The probe of the first leaf met walking the tree from node front to back from the point that
// has world geometry, a probe of its own and passes the visibility test; -1 for none.
std::int32_t R_FindProbeForPoint(const world_t& world, const CubeProbeLeafMap& leaves,
                                 const vec3_t point, const bspNode_t* node);

// Appends a probe (no image yet) at the centre of every leaf with world geometry unless a leaf
// already given one has its centre within the spacing, and maps the leaf to it. Earlier centres
// are found through a grid of spacing-sized buckets.
void R_PlaceCubeProbes(const world_t& world, std::vector<cubemapProbe_t>& probes,
                       CubeProbeLeafMap& leaves);

// Every cell gets the probe found from its position, or probe 0.
void R_FillCubeProbeCells(world_t& world, const CubeProbeLeafMap& leaves);

// Calls visit(cell index, position) for every cell in order, x fastest: cell (i, j, k) lies at
// the root node's mins + (i, j, k) × spacing.
template <typename Visit>
void R_ForEachCubeProbeCell(const world_t& world, Visit visit) {
  const float* mins = world.nodes[0].mins;
  const std::uint32_t* dims = world.cubeProbeDims;
  std::uint32_t cell = 0;
  for (std::uint32_t z = 0; z < dims[2]; ++z) {
    for (std::uint32_t y = 0; y < dims[1]; ++y) {
      for (std::uint32_t x = 0; x < dims[0]; ++x, ++cell) {
        const std::uint32_t at[3] = {x, y, z};
        vec3_t position;
        for (int k = 0; k < 3; ++k) {
          position[k] = mins[k] + float(at[k]) * float(world.cubeProbeSpacing);
        }
        visit(cell, position);
      }
    }
  }
}

// The probes of the count (1..8) grid corners nearest the point, weighted by their origins'
// share of the summed distance from the point, and the corners when gridPoints is given.
void R_GetNearestCubeMaps(const world_t& world, std::span<const cubemapProbe_t> probes,
                          const vec3_t point, const cubemapProbe_t** nearest, float* weights,
                          int count, vec3_t* gridPoints = nullptr);
