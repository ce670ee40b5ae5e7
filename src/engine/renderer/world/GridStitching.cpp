/*
 * Finds places where one grid's edge has a point between two points it shares with another grid's
 * edge, and inserts that point into the other grid. R_StitchAllPatches pairs the grids of a group,
 * StitchPatches offers the edge segments of the first, TryEdges looks for the same segment in the
 * second, and Insert builds the enlarged copy that replaces it. Since each insertion replaces a
 * surface's record, grid pointers must be fetched again afterwards. Insert builds its copy in the
 * shared working grid of PatchGrid, so two insertions cannot overlap.
 */
#include "engine/renderer/world/GridStitching.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <vector>

#include "engine/renderer/world/PatchGrid.h"

namespace {

// Grids made while stitching live on the heap, each freed when a later insertion replaces it;
// only the last of each goes to the hunk, so the hunk holds at most two records per grid.
std::vector<void*> stitchBlocks;

void* StitchBlock(std::size_t bytes) {
  void* block = std::calloc(1, bytes);
  if (block == nullptr) throw std::bad_alloc();
  stitchBlocks.push_back(block);
  return block;
}

// A block that is not in the list, such as the grid a surface had before stitching, is not from
// the heap and is left alone.
void ReleaseStitchBlock(void* block) {
  const auto found = std::find(stitchBlocks.begin(), stitchBlocks.end(), block);
  if (found == stitchBlocks.end()) return;
  std::free(block);
  stitchBlocks.erase(found);
}

// Moves the stitched grids into the hunk, whatever way the stitching ends.
struct StitchBlocksToHunk {
  bspSurface_t* surfaces;
  int numSurfaces;
  ~StitchBlocksToHunk() {
    for (int i = 0; i < numSurfaces; ++i) {
      void* block = surfaces[i].data;
      if (std::find(stitchBlocks.begin(), stitchBlocks.end(), block) == stitchBlocks.end())
        continue;
      // The copy must come before the loop below frees the blocks, since it reads from one.
      surfaces[i].data = &R_CopyGrid(*static_cast<srfGrid_t*>(block), R_HunkGridBlock)->surfaceType;
    }
    for (void* block : stitchBlocks) std::free(block);
    stitchBlocks.clear();
  }
};

// The casts between a record and its type rely on surfaceType being the first member of srfGrid_t.
srfGrid_t* GridOf(bspSurface_t& surface) {
  return *surface.data == SF_GRID ? reinterpret_cast<srfGrid_t*>(surface.data) : nullptr;
}

bool Match(const vec3_t a, const vec3_t b, float epsilon) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(a[k] - b[k]) > epsilon) return false;
  }
  return true;
}

bool Degenerate(const vec3_t a, const vec3_t b) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(a[k] - b[k]) >= 0.01f) return false;
  }
  return true;
}

// The grid's point (row, column), read across when transposed.
const srfVert_t& At(const srfGrid_t& grid, int row, int column, bool transposed) {
  // With transposed set, row counts the grid's columns and column its rows, so the code below
  // handles both directions as if it worked along the width.
  return transposed ? grid.verts[column * grid.width + row] : grid.verts[row * grid.width + column];
}

// Inserts along the width (or, transposed, along the height) of the grid.
srfGrid_t* Insert(const srfGrid_t& grid, int c, int r, const vec3_t point, float lodError,
                  bool transposed, GridAllocator allocate) {
  const int width = transposed ? grid.height : grid.width;
  const int height = transposed ? grid.width : grid.height;
  // The new column needs a neighbour on each side to average, so c runs from 1 to width - 1.
  if (width + 1 > kMaxGridSize || c < 1 || c >= width || r < 0 || r >= height) return nullptr;
  float errors[2][kMaxGridSize];
  const float* along = transposed ? grid.heightLodError : grid.widthLodError;
  const float* across = transposed ? grid.widthLodError : grid.heightLodError;
  // j stands still at the new column, so the old values behind it move up by one: for width 3 and
  // c = 1 the result is e0, lodError, e1, e2.
  for (int i = 0, j = 0; i <= width; ++i) errors[0][i] = i == c ? lodError : along[j++];
  for (int i = 0; i < height; ++i) errors[1][i] = across[i];
  for (int row = 0; row < height; ++row) {
    for (int i = 0, j = 0; i <= width; ++i) {
      srfVert_t& out = transposed ? R_WorkingGridPoint(i, row) : R_WorkingGridPoint(row, i);
      if (i == c) {
        // Every row gets the average of its neighbours, which keeps the other rows' shape; only
        // row r is moved to the exact point.
        R_AverageSrfVert(At(grid, row, c - 1, transposed), At(grid, row, c, transposed), out);
        if (row == r) VectorCopy(point, out.xyz);
      } else {
        out = At(grid, row, j++, transposed);
      }
    }
  }
  const int newWidth = transposed ? grid.width : width + 1;
  const int newHeight = transposed ? width + 1 : grid.height;
  // The errors were gathered along the insertion, but R_CreateSurfaceGridMesh takes those of the
  // width first and those of the height second, so they change places.
  if (transposed) {
    float swapped[2][kMaxGridSize];
    for (int i = 0; i < newWidth; ++i) swapped[0][i] = errors[1][i];
    for (int i = 0; i < newHeight; ++i) swapped[1][i] = errors[0][i];
    for (int i = 0; i < newWidth; ++i) errors[0][i] = swapped[0][i];
    for (int i = 0; i < newHeight; ++i) errors[1][i] = swapped[1][i];
  }
  const int numTriangles = R_BuildGridTriangles(newWidth, newHeight);
  R_ComputeGridNormals(newWidth, newHeight);
  srfGrid_t* result = R_CreateSurfaceGridMesh(newWidth, newHeight, errors, numTriangles, allocate);
  // The group's origin and radius must carry over, or R_StitchAllPatches would no longer match the
  // new grid with its group.
  VectorCopy(grid.lodOrigin, result->lodOrigin);
  result->lodRadius = grid.lodRadius;
  return result;
}

// Tries g2's four edges against g1's segment a-b; inserts the middle point where one matches.
bool TryEdges(bspSurface_t& target, const vec3_t a, const vec3_t b, const vec3_t middle,
              float lodError) {
  const srfGrid_t& g2 = *GridOf(target);
  srfGrid_t* stitched = nullptr;
  for (bool transposed : {false, true}) {
    const int width = transposed ? g2.height : g2.width;
    const int height = transposed ? g2.width : g2.height;
    if (width > kMaxPatchSize) continue;
    for (int row : {0, height - 1}) {
      for (int l = 0; l < width - 1 && stitched == nullptr; ++l) {
        const float* c = At(g2, row, l, transposed).xyz;
        const float* d = At(g2, row, l + 1, transposed).xyz;
        // Compares in one direction only; StitchPatches offers each edge backward as well. A
        // segment of almost no length is skipped because both its ends would match the same place.
        if (!Match(a, c, 0.1f) || !Match(b, d, 0.1f) || Degenerate(c, d)) continue;
        // The new column goes between l and l + 1 and takes the error of the point it copies, so
        // that both grids keep or drop the point at the same level of detail.
        stitched = Insert(g2, l + 1, row, middle, lodError, transposed, StitchBlock);
      }
      if (stitched != nullptr) break;
    }
    if (stitched != nullptr) break;
  }
  if (stitched == nullptr) return false;
  void* replaced = target.data;
  target.data = &stitched->surfaceType;
  // Released last: g2 is the replaced grid, and a, b and middle may point into it too when a
  // surface is stitched to itself.
  ReleaseStitchBlock(replaced);
  return true;
}

// One insertion into surface j's grid from grid i's edges, both re-read from the surfaces.
bool StitchPatches(bspSurface_t* surfaces, int i, int j) {
  const srfGrid_t& g1 = *GridOf(surfaces[i]);
  for (bool backward : {false, true}) {
    for (bool columns : {false, true}) {
      const int length = columns ? g1.height : g1.width;
      const int lines = columns ? g1.width : g1.height;
      const float* errors = columns ? g1.heightLodError : g1.widthLodError;
      for (int line : {0, lines - 1}) {
        // The row test takes the index of the row's first vertex, the column test the column's
        // number.
        if (columns ? R_GridColumnDegenerate(g1, line) : R_GridRowDegenerate(g1, line * g1.width)) {
          continue;
        }
        const auto point = [&](int k) -> const srfVert_t& {
          return columns ? g1.verts[k * g1.width + line] : g1.verts[line * g1.width + k];
        };
        const int step = backward ? -2 : 2;
        // Steps over two points at a time and offers the one between. With length 5, forward gives
        // k = 0 and 2 with middles 1 and 3; backward gives k = 4 and 2 with middles 3 and 1. If
        // the other edge has points only at 0, 2 and 4, two insertions complete it.
        for (int k = backward ? length - 1 : 0; backward ? k > 1 : k < length - 2; k += step) {
          const int mid = k + step / 2;
          if (TryEdges(surfaces[j], point(k).xyz, point(k + step).xyz, point(mid).xyz,
                       errors[mid])) {
            // Returns at once because g1 may be the grid just released; the caller calls again for
            // the next insertion.
            return true;
          }
        }
      }
    }
  }
  return false;
}

}  // namespace

srfGrid_t* R_GridInsertColumn(const srfGrid_t& grid, int c, int r, const vec3_t point,
                              float lodError) {
  return Insert(grid, c, r, point, lodError, false, R_HunkGridBlock);
}

// Runs the same code with the axes exchanged, so r takes the place of c.
srfGrid_t* R_GridInsertRow(const srfGrid_t& grid, int r, int c, const vec3_t point,
                           float lodError) {
  return Insert(grid, r, c, point, lodError, true, R_HunkGridBlock);
}

int R_StitchAllPatches(bspSurface_t* surfaces, int numSurfaces) {
  const StitchBlocksToHunk toHunk{surfaces, numSurfaces};
  int count = 0;
  // Passes repeat until one finds every grid marked. Insert does not carry lodStitched over to the
  // grid it makes.
  for (bool marked = true; marked;) {
    marked = false;
    for (int i = 0; i < numSurfaces; ++i) {
      srfGrid_t* g1 = GridOf(surfaces[i]);
      if (g1 == nullptr || g1->lodStitched != 0) continue;
      g1->lodStitched = 1;
      marked = true;
      for (int j = 0; j < numSurfaces; ++j) {
        // Records are re-read: an insertion replaces surface j's grid, which may be g1's own.
        const srfGrid_t* g2 = GridOf(surfaces[j]);
        g1 = GridOf(surfaces[i]);
        // A group is recognised by exactly equal radius and origin, with no tolerance.
        if (g2 == nullptr || g2->lodRadius != g1->lodRadius ||
            !VectorCompare(g2->lodOrigin, g1->lodOrigin)) {
          continue;
        }
        while (StitchPatches(surfaces, i, j)) ++count;
      }
    }
  }
  return count;
}
