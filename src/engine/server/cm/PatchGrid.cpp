// Patch collision: the control grid is subdivided until every row stays within 16 units of the
// curve, then each flat cell becomes one facet and each bent cell two.
#include <cmath>

#include "engine/bsp/MapError.h"
#include "engine/core/Log.h"
#include "engine/core/MathBounds.h"
#include "engine/server/cm/FacetBuilder.h"
#include "engine/server/cm/PatchCollide.h"

namespace {

// Kept squared so that NeedsSubdivision can compare without a square root; a gap of exactly 16
// units already splits.
constexpr vec_t kSubdivideDistanceSquared = 16 * 16;
constexpr vec_t kWrapPointEpsilon = 0.1f;
constexpr vec_t kPointEpsilon = 0.1f;

// Only the first width columns and height rows of points belong to the current grid; entries
// beyond them are leftovers.
struct cmPatchGrid_t {
  int width;
  int height;
  bool wrapWidth;
  bool wrapHeight;
  vec3_t points[kMaxGridSize][kMaxGridSize];  // [column][row]
};

// Scratch shared by every patch.
cmPatchGrid_t grid;
cmPatchGrid_t transposeScratch;
// Plane numbers of each cell's two triangles, -1 where the corners give no plane. Triangle 0 has
// corners (i, j), (i+1, j), (i+1, j+1); triangle 1 has (i+1, j+1), (i, j+1), (i, j).
int gridPlanes[kMaxGridSize][kMaxGridSize][2];

enum EdgeName { EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT };

// Assumes a closed grid and clears the flag at the first coordinate where the end columns differ
// by more than the epsilon, so one open row is enough to prevent wrapping.
void SetGridWrapWidth() {
  grid.wrapWidth = true;
  for (int j = 0; j < grid.height && grid.wrapWidth; j++) {
    for (int k = 0; k < 3; k++) {
      const vec_t d = grid.points[0][j][k] - grid.points[grid.width - 1][j][k];
      if (d < -kWrapPointEpsilon || d > kWrapPointEpsilon) {
        grid.wrapWidth = false;
        break;
      }
    }
  }
}

// The gap works out as (2b - a - c) / 4. With a and c at 0 and b 40 units away, the curve's middle
// is at 20 and 400 >= 256 asks for a split; with b at 30 the gap is 15 and the segment passes as
// straight.
bool NeedsSubdivision(const vec3_t a, const vec3_t b, const vec3_t c) {
  vec3_t curveMid;
  vec3_t linearMid;
  for (int i = 0; i < 3; i++) {
    curveMid[i] = 0.5f * (0.5f * (a[i] + b[i]) + 0.5f * (b[i] + c[i]));
    linearMid[i] = (a[i] + c[i]) * 0.5f;
  }
  vec3_t delta;
  VectorSubtract(curveMid, linearMid, delta);
  return VectorLengthSquared(delta) >= kSubdivideDistanceSquared;
}

// Copies in rising column order, so each column is read before it is overwritten. For the last
// column nothing moves and only width shrinks.
void RemoveColumn(int column) {
  for (int j = 0; j < grid.height; j++) {
    for (int k = column + 1; k < grid.width; k++)
      VectorCopy(grid.points[k][j], grid.points[k - 1][j]);
  }
  grid.width--;
}

// Columns i and i + 2 lie on the curve, i + 1 is the approximating control column. A grid with
// no room for two more columns takes the segment as straight, so no point is written past it.
void SubdivideGridColumns() {
  for (int i = 0; i < grid.width - 2;) {
    bool needed = false;
    // One bent row splits the column for all rows, because the grid has to stay rectangular.
    for (int j = 0; j < grid.height && !needed; j++) {
      needed = NeedsSubdivision(grid.points[i][j], grid.points[i + 1][j], grid.points[i + 2][j]);
    }
    if (!needed || grid.width + 2 > kMaxGridSize) {
      RemoveColumn(i + 1);
      i++;
      continue;
    }

    for (int j = 0; j < grid.height; j++) {
      vec3_t prev;
      vec3_t mid;
      vec3_t next;
      VectorCopy(grid.points[i][j], prev);
      VectorCopy(grid.points[i + 1][j], mid);
      VectorCopy(grid.points[i + 2][j], next);
      // Runs from the right end so that no column is overwritten before it has moved. The width
      // must keep its old value until every row has been shifted.
      for (int k = grid.width - 1; k > i + 1; k--)
        VectorCopy(grid.points[k][j], grid.points[k + 2][j]);
      // Splits the curve at its middle into two quadratic halves that share column i + 2. Heights
      // 0, 40, 0 become 0, 20, 20, 20, 0, and each half then has a gap of 5, flat enough to lose
      // its control column. The saved copies are needed because column i + 1 is overwritten before
      // i + 3 is computed from mid.
      for (int a = 0; a < 3; a++) {
        grid.points[i + 1][j][a] = (prev[a] + mid[a]) * 0.5f;
        grid.points[i + 3][j][a] = (mid[a] + next[a]) * 0.5f;
        grid.points[i + 2][j][a] = (grid.points[i + 1][j][a] + grid.points[i + 3][j][a]) * 0.5f;
      }
    }
    grid.width += 2;
    // The new approximating column i + 1 is examined again.
  }
}

bool ComparePoints(const vec3_t a, const vec3_t b) {
  for (int i = 0; i < 3; i++) {
    const vec_t d = a[i] - b[i];
    if (d < -kPointEpsilon || d > kPointEpsilon) return false;
  }
  return true;
}

// Drops a column only if it matches its left neighbour in every row. The index stays put after a
// removal, so a run of equal columns collapses into its first one. Columns that meet in just some
// rows remain and can yield triangles without a plane.
void RemoveDegenerateColumns() {
  for (int i = 0; i < grid.width - 1;) {
    bool degenerate = true;
    for (int j = 0; j < grid.height && degenerate; j++) {
      degenerate = ComparePoints(grid.points[i][j], grid.points[i + 1][j]);
    }
    if (degenerate) {
      RemoveColumn(i + 1);
    } else {
      i++;
    }
  }
}

// Swaps sizes and wrap flags along with the points, so the column routines can work on rows. It
// goes through the scratch grid because writing in place would destroy points not yet read.
void TransposeGrid() {
  transposeScratch.width = grid.height;
  transposeScratch.height = grid.width;
  transposeScratch.wrapWidth = grid.wrapHeight;
  transposeScratch.wrapHeight = grid.wrapWidth;
  for (int i = 0; i < grid.width; i++) {
    for (int j = 0; j < grid.height; j++)
      VectorCopy(grid.points[i][j], transposeScratch.points[j][i]);
  }
  grid = transposeScratch;
}

// Falls back to the cell's other triangle when the wanted one has no plane; -1 means both are
// degenerate.
int GridPlane(int i, int j, int tri) {
  if (gridPlanes[i][j][tri] != -1) return gridPlanes[i][j][tri];
  if (gridPlanes[i][j][!tri] != -1) return gridPlanes[i][j][!tri];
  Log::Warn("CM_GridPlane unresolvable");
  return -1;
}

// The plane through one edge of cell (i, j), standing on the cell's triangle.
int GridEdgePlane(int i, int j, int edge) {
  struct EdgeCase {
    int tri;
    int di1, dj1;  // the point the upward offset starts from
    int di2, dj2;
    bool reversed;  // the plane runs from the second point to the first
  };
  // Each case walks its edge in the corner order of its own triangle, which gives all the edge
  // planes of a triangle the same facing. Entries 0 to 3 match EdgeName.
  static constexpr EdgeCase kCases[6] = {
      {0, 0, 0, 1, 0, false},  // top
      {0, 1, 0, 1, 1, false},  // right
      {1, 0, 1, 1, 1, true},   // bottom
      {1, 0, 0, 0, 1, true},   // left
      {0, 1, 1, 0, 0, false},  // diagonal out of triangle 0
      {1, 0, 0, 1, 1, false},  // diagonal out of triangle 1
  };
  const EdgeCase& c = kCases[edge];
  const int p = GridPlane(i, j, c.tri);
  if (p == -1) return -1;
  const vec_t* p1 = grid.points[i + c.di1][j + c.dj1];
  const vec_t* p2 = grid.points[i + c.di2][j + c.dj2];
  vec3_t up;
  // A third point 4 units along the triangle's normal makes the new plane contain the edge and
  // stand at right angles to the triangle.
  VectorMA(p1, 4, CM_PoolPlane(p).plane, up);
  return c.reversed ? CM_FindPlane(p2, p1, up) : CM_FindPlane(p1, p2, up);
}

// Works in two passes because borders are taken from neighbouring cells, including those to the
// right and below, whose planes must already be known.
void FacetsFromGrid() {
  const int width = grid.width;
  const int height = grid.height;
  for (int i = 0; i < width - 1; i++) {
    for (int j = 0; j < height - 1; j++) {
      gridPlanes[i][j][0] =
          CM_FindPlane(grid.points[i][j], grid.points[i + 1][j], grid.points[i + 1][j + 1]);
      gridPlanes[i][j][1] =
          CM_FindPlane(grid.points[i + 1][j + 1], grid.points[i][j + 1], grid.points[i][j]);
    }
  }

  for (int i = 0; i < width - 1; i++) {
    for (int j = 0; j < height - 1; j++) {
      int borders[4];
      // The neighbour across the top edge is triangle 1 of the cell above, the one that owns that
      // cell's bottom edge. On a wrapped grid row 0 borders the last row of cells, height - 2.
      borders[EN_TOP] = j > 0             ? gridPlanes[i][j - 1][1]
                        : grid.wrapHeight ? gridPlanes[i][height - 2][1]
                                          : -1;
      // A neighbour in the same plane cannot bound this facet, so it is treated like a missing one
      // and a plane standing on the edge takes its place.
      if (borders[EN_TOP] == -1 || borders[EN_TOP] == gridPlanes[i][j][0]) {
        borders[EN_TOP] = GridEdgePlane(i, j, 0);
      }
      borders[EN_BOTTOM] = j < height - 2    ? gridPlanes[i][j + 1][0]
                           : grid.wrapHeight ? gridPlanes[i][0][0]
                                             : -1;
      if (borders[EN_BOTTOM] == -1 || borders[EN_BOTTOM] == gridPlanes[i][j][1]) {
        borders[EN_BOTTOM] = GridEdgePlane(i, j, 2);
      }
      borders[EN_LEFT] = i > 0            ? gridPlanes[i - 1][j][0]
                         : grid.wrapWidth ? gridPlanes[width - 2][j][0]
                                          : -1;
      if (borders[EN_LEFT] == -1 || borders[EN_LEFT] == gridPlanes[i][j][1]) {
        borders[EN_LEFT] = GridEdgePlane(i, j, 3);
      }
      borders[EN_RIGHT] = i < width - 2    ? gridPlanes[i + 1][j][1]
                          : grid.wrapWidth ? gridPlanes[0][j][1]
                                           : -1;
      if (borders[EN_RIGHT] == -1 || borders[EN_RIGHT] == gridPlanes[i][j][0]) {
        borders[EN_RIGHT] = GridEdgePlane(i, j, 1);
      }

      const vec3_t* corner00 = &grid.points[i][j];
      const vec3_t* corner10 = &grid.points[i + 1][j];
      const vec3_t* corner11 = &grid.points[i + 1][j + 1];
      const vec3_t* corner01 = &grid.points[i][j + 1];

      cmFacet_t& facet = CM_NextFacet();
      // Equal planes mean a flat cell, which needs one four-sided facet. Two missing planes also
      // compare equal, hence the check for -1 inside.
      if (gridPlanes[i][j][0] == gridPlanes[i][j][1]) {
        if (gridPlanes[i][j][0] == -1) continue;  // degenerate cell
        facet.surfacePlane = gridPlanes[i][j][0];
        facet.numBorders = 4;
        facet.borderPlanes[0] = borders[EN_TOP];
        facet.borderPlanes[1] = borders[EN_RIGHT];
        facet.borderPlanes[2] = borders[EN_BOTTOM];
        facet.borderPlanes[3] = borders[EN_LEFT];
        const vec3_t* quad[4] = {corner00, corner10, corner11, corner01};
        CM_SetBorderInward(facet, quad, 4);
        CM_KeepFacetIfValid(facet);
        continue;
      }

      facet.surfacePlane = gridPlanes[i][j][0];
      facet.numBorders = 3;
      facet.borderPlanes[0] = borders[EN_TOP];
      facet.borderPlanes[1] = borders[EN_RIGHT];
      // The two triangles of a bent cell bound each other across the diagonal. If the other has no
      // plane, the cell's outer border is tried first and then a plane standing on the diagonal.
      facet.borderPlanes[2] = gridPlanes[i][j][1];
      if (facet.borderPlanes[2] == -1) {
        facet.borderPlanes[2] = borders[EN_BOTTOM];
        if (facet.borderPlanes[2] == -1) facet.borderPlanes[2] = GridEdgePlane(i, j, 4);
      }
      const vec3_t* first[3] = {corner00, corner10, corner11};
      CM_SetBorderInward(facet, first, 3);
      CM_KeepFacetIfValid(facet);

      cmFacet_t& second = CM_NextFacet();
      second.surfacePlane = gridPlanes[i][j][1];
      second.numBorders = 3;
      second.borderPlanes[0] = borders[EN_BOTTOM];
      second.borderPlanes[1] = borders[EN_LEFT];
      second.borderPlanes[2] = gridPlanes[i][j][0];
      if (second.borderPlanes[2] == -1) {
        second.borderPlanes[2] = borders[EN_TOP];
        if (second.borderPlanes[2] == -1) second.borderPlanes[2] = GridEdgePlane(i, j, 5);
      }
      const vec3_t* other[3] = {corner11, corner01, corner00};
      CM_SetBorderInward(second, other, 3);
      CM_KeepFacetIfValid(second);
    }
  }
}

}  // namespace

cmFacetSet_t* CM_GeneratePatchFacets(int width, int height, const vec3_t* points, int surfaceNum) {
  if (width <= 2 || height <= 2 || !points) {
    Bsp::Fail("CM_GeneratePatchFacets: bad parameters: (%i, %i, surface %i)", width, height,
              surfaceNum);
  }
  // Quadratic segments share their end points: columns 0, 2, 4 lie on the curve and 1, 3 control
  // it, so two segments need 5 columns.
  if (!(width & 1) || !(height & 1)) {
    Bsp::Fail("CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
  }
  if (width > kMaxGridSize || height > kMaxGridSize) {
    Bsp::Fail("CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");
  }

  grid.width = width;
  grid.height = height;
  grid.wrapWidth = false;
  grid.wrapHeight = false;
  // Turns row-by-row input into column-first storage: with width 3, column 1 of row 2 is read from
  // points[7].
  for (int i = 0; i < width; i++) {
    for (int j = 0; j < height; j++) VectorCopy(points[j * width + i], grid.points[i][j]);
  }

  // The second pass handles the height by transposing first, which also carries the width's wrap
  // flag over to wrapHeight. The grid stays transposed for the facets.
  for (int pass = 0; pass < 2; pass++) {
    if (pass == 1) TransposeGrid();
    SetGridWrapWidth();
    SubdivideGridColumns();
    RemoveDegenerateColumns();
  }

  // Measured after both passes, when the control columns are gone, so control points off the
  // surface do not widen the bounds.
  vec3_t mins;
  vec3_t maxs;
  ClearBounds(mins, maxs);
  for (int i = 0; i < grid.width; i++) {
    for (int j = 0; j < grid.height; j++) AddPointToBounds(grid.points[i][j], mins, maxs);
  }

  // The pool has to be reset before the first CM_FindPlane, since gridPlanes and the facets refer
  // to planes by number.
  CM_ResetPlanes();
  FacetsFromGrid();
  return CM_TakeFacetSet(mins, maxs);
}
