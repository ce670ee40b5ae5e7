// Curved patches into grid surfaces: adaptive subdivision of quadratic Bezier control points,
// smooth normals, triangles, and level-of-detail errors shared along seams.
#pragma once

#include <cstddef>

#include "engine/renderer/state/WorldSurfaces.h"

constexpr int kMaxGridSize = 65;
constexpr int kMaxPatchSize = 64;

// The control points R_BuildPatchGrid reads: width x height, row-major, at most 64 x 64.
srfVert_t* R_PatchControlPoints();

// out.xyz, st and lightmap are the averages, colour bytes truncated; other fields are left.
void R_AverageSrfVert(const srfVert_t& a, const srfVert_t& b, srfVert_t& out);

// Subdivides the control points until every segment lies within subdivisions units of its
// chords; the grid lives in the hunk.
srfGrid_t* R_BuildPatchGrid(int width, int height, float subdivisions);

// Whether two interior points of the row starting at firstPoint, or of the column, coincide.
bool R_GridRowDegenerate(const srfGrid_t& grid, int firstPoint);
bool R_GridColumnDegenerate(const srfGrid_t& grid, int column);

// Copies grid's errors to the coinciding interior edge points of the later grids of its group.
void R_ShareEdgeLodErrors(bspSurface_t* surfaces, int numSurfaces, int firstIndex, srfGrid_t& grid);

// Where a grid record and its arrays go: one zeroed block of that many bytes.
using GridAllocator = void* (*)(std::size_t bytes);
void* R_HunkGridBlock(std::size_t bytes);
// The bytes of a grid's block.
std::size_t R_GridBlockBytes(int width, int height, int numTriangles);
// The grid and its arrays copied into one new block.
srfGrid_t* R_CopyGrid(const srfGrid_t& grid, GridAllocator allocate);

// Exposed for the tests: the steps of R_BuildPatchGrid on the working grid.
void R_TransposeGridPoints(int width, int height);
int R_BuildGridTriangles(int width, int height);
void R_ComputeGridNormals(int width, int height);
srfGrid_t* R_CreateSurfaceGridMesh(int width, int height, const float errorTable[2][kMaxGridSize],
                                   int numTriangles, GridAllocator allocate = R_HunkGridBlock);
srfVert_t& R_WorkingGridPoint(int row, int column);
