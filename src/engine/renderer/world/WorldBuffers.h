// How the world's drawable surfaces lie in its one static vertex and index buffer: the merge runs
// of each leaf, the order the surfaces are stored in, their vertices and indexes, and the merged
// draw records that replace a leaf's runs in the view mark surfaces.
//
// Main thread, while a world loads. No GL: the caller makes the buffers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"

struct IBO;
struct VBO;

struct WorldBufferPlan {
  int numVerts = 0;
  int numTriangles = 0;
  std::vector<int> sorted;  // the surfaces that go into the buffers, in buffer order
  std::vector<int> groups;  // per surface: the surface number leading its merge run, or -1
};

// shaderOrder[i] is the sort key of surface i's shader, or -1 when the surface stays out of the
// buffers. Surfaces sort by shader, lightmap, fog, leaf, position in the leaf and surface number.
// Without vertices or triangles nothing goes in: sorted is empty.
WorldBufferPlan R_PlanWorldBuffers(const world_t& world, std::span<const int> shaderOrder);

// Every planned surface's vertices and its triangles (offset by the vertices before it), its
// firstIndex set. verts holds numVerts, triangles numTriangles.
void R_FillWorldBuffers(const world_t& world, const WorldBufferPlan& plan, srfVert_t* verts,
                        uint32_t (*triangles)[3]);

// Names the buffers in every planned surface's record, and points the view mark surfaces at
// the surfaces themselves.
void R_AttachWorldBuffers(world_t& world, const WorldBufferPlan& plan, VBO* vbo, IBO* ibo);

struct WorldMergeCounts {
  int merged = 0;
  int unmerged = 0;
};

// One hunk draw record (kind 11) per merge run; the view mark surfaces of a run's surfaces point
// at it instead.
WorldMergeCounts R_MergeWorldSurfaces(world_t& world, const WorldBufferPlan& plan, VBO* vbo,
                                      IBO* ibo);
