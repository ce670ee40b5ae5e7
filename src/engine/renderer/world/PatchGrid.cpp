/*
 * Turns a patch's control points into a triangle mesh with error values for level of detail.
 * R_BuildPatchGrid copies the points to a shared working grid, splits curves that bend too much,
 * moves points onto the curve, drops straight columns and rows, then builds triangles and normals
 * and packs the result into one block. The steps hand data on through the static arrays, so their
 * order matters and a second build overwrites the first. R_ShareEdgeLodErrors later gives finished
 * grids with common edges equal errors there.
 */
#include "engine/renderer/world/PatchGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/world/LoaderSupport.h"

namespace {

// Module scratch: map loading is single-threaded, so builds never overlap.
srfVert_t patchPoints[kMaxPatchSize * kMaxPatchSize];
srfVert_t workingGrid[kMaxGridSize][kMaxGridSize];
// Filled by R_BuildGridTriangles and copied out by R_CreateSurfaceGridMesh. The indexes are for
// packed vertices, row * width + column, not for the working grid's fixed stride.
std::int32_t gridTriangles[(kMaxGridSize - 1) * (kMaxGridSize - 1) * 2][3];

// Marks a column or row for removal. It cannot be a real error, as those are 1 / deviation with a
// deviation of at least 0.1, so at most about 10.
constexpr float kStraight = 999;

bool PointsMatch(const vec3_t a, const vec3_t b) {
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(a[k] - b[k]) > 0.1f) return false;
  }
  return true;
}

// Takes a, b, c as a quadratic Bezier curve, whose middle is (a + 2b + c) / 4, and measures how
// far that lies from the line a-c. For (0,0,0), (4,0,8), (8,0,0) the middle is (4,0,4), the
// distance 4 and the result 16.
float SegmentDeviationSquared(const srfVert_t& a, const srfVert_t& b, const srfVert_t& c) {
  vec3_t mid, dir, v, projected;
  for (int k = 0; k < 3; ++k) mid[k] = (a.xyz[k] + 2 * b.xyz[k] + c.xyz[k]) * 0.25f;
  VectorSubtract(c.xyz, a.xyz, dir);
  VectorNormalize(dir);
  VectorSubtract(mid, a.xyz, v);
  VectorMA(v, -DotProduct(v, dir), dir, projected);
  return VectorLengthSquared(projected);
}

// One pass across the columns; returns the new width.
int SubdivideColumns(int width, int height, float subdivisions, float errors[kMaxGridSize]) {
  std::fill(errors, errors + kMaxGridSize, 0.0f);
  for (int j = 0; j + 2 < width;) {
    float maxDevSquared = 0;
    // The worst row decides for the whole column, so the grid stays rectangular.
    for (int r = 0; r < height; ++r) {
      maxDevSquared = std::max(
          maxDevSquared,
          SegmentDeviationSquared(workingGrid[r][j], workingGrid[r][j + 1], workingGrid[r][j + 2]));
    }
    if (maxDevSquared < 0.1f * 0.1f) {
      errors[j + 1] = kStraight;
      j += 2;
      continue;
    }
    const float maxDev = std::sqrt(maxDevSquared);
    // Flat enough, or no room for two more columns: the middle column stays and the pass moves on.
    if (width + 2 > kMaxGridSize || maxDev <= subdivisions) {
      errors[j + 1] = 1.0f / maxDev;
      j += 2;
      continue;
    }
    errors[j + 2] = 1.0f / maxDev;
    // Splits the curve at its middle: 0, 8, 0 becomes 0, 4, 4, 4, 0, two curves with the same
    // shape as the one before. j stays, so the left half is tested next.
    for (int r = 0; r < height; ++r) {
      srfVert_t* row = workingGrid[r];
      srfVert_t prev, next, mid;
      R_AverageSrfVert(row[j], row[j + 1], prev);
      R_AverageSrfVert(row[j + 1], row[j + 2], next);
      R_AverageSrfVert(prev, next, mid);
      // Runs from the right end, so no column is overwritten before it has moved.
      for (int k = width - 1; k > j + 1; --k) row[k + 2] = row[k];
      row[j + 1] = prev;
      row[j + 2] = mid;
      row[j + 3] = next;
    }
    width += 2;
  }
  return width;
}

// Approximating points move onto the curve.
void ProjectOntoCurve(int width, int height) {
  // Both passes replace odd points by (previous + 2 * own + next) / 4, so 0, 8, 0 becomes 0, 4, 0;
  // even points are on the curve already. This relies on the odd-even order and so must run before
  // straight columns and rows are removed.
  for (int c = 0; c < width; ++c) {
    for (int r = 1; r < height - 1; r += 2) {
      srfVert_t prev, next;
      R_AverageSrfVert(workingGrid[r][c], workingGrid[r + 1][c], prev);
      R_AverageSrfVert(workingGrid[r][c], workingGrid[r - 1][c], next);
      R_AverageSrfVert(prev, next, workingGrid[r][c]);
    }
  }
  for (int r = 0; r < height; ++r) {
    for (int c = 1; c < width - 1; c += 2) {
      srfVert_t prev, next;
      R_AverageSrfVert(workingGrid[r][c], workingGrid[r][c + 1], prev);
      R_AverageSrfVert(workingGrid[r][c], workingGrid[r][c - 1], next);
      R_AverageSrfVert(prev, next, workingGrid[r][c]);
    }
  }
}

// Marks sit at odd indexes, so the column that slides into place i is an unmarked one and need not
// be tested again. With marks at 1 and 3 of five columns, columns 0, 2 and 4 remain.
int RemoveStraightColumns(int width, int height, float errors[kMaxGridSize]) {
  for (int i = 1; i < width - 1; ++i) {
    if (errors[i] != kStraight) continue;
    for (int j = i + 1; j < width; ++j) {
      for (int r = 0; r < height; ++r) workingGrid[r][j - 1] = workingGrid[r][j];
      errors[j - 1] = errors[j];
    }
    --width;
  }
  return width;
}

int RemoveStraightRows(int width, int height, float errors[kMaxGridSize]) {
  for (int i = 1; i < height - 1; ++i) {
    if (errors[i] != kStraight) continue;
    for (int j = i + 1; j < height; ++j) {
      for (int c = 0; c < width; ++c) workingGrid[j - 1][c] = workingGrid[j][c];
      errors[j - 1] = errors[j];
    }
    --height;
  }
  return height;
}

bool WrapsAcross(int width, int height, bool alongRows) {
  const int lines = alongRows ? height : width;
  for (int i = 0; i < lines; ++i) {
    const srfVert_t& first = alongRows ? workingGrid[i][0] : workingGrid[0][i];
    const srfVert_t& last = alongRows ? workingGrid[i][width - 1] : workingGrid[height - 1][i];
    vec3_t delta;
    VectorSubtract(first.xyz, last.xyz, delta);
    if (VectorLengthSquared(delta) > 1.0f) return false;
  }
  return true;
}

int Wrap(int value, int size, bool wraps) {
  if (!wraps) return value;
  // The period is size - 1 because the last point repeats the first: with size 9, -1 becomes 7, as
  // 8 is the same place as 0.
  if (value < 0) return value + (size - 1);
  if (value >= size) return value - (size - 1);
  return value;
}

// Gives the error to points on b's edges that match the point, rows into widthLodError and columns
// into heightLodError; corners are left out. touched is set but not cleared here, so the caller
// can gather it over many points.
void ShareAlong(const vec3_t point, float error, srfGrid_t& b, bool& touched) {
  if (b.width > 2) {
    for (int row : {0, b.height - 1}) {
      const int first = row * b.width;
      if (R_GridRowDegenerate(b, first)) continue;
      for (int m = 1; m < b.width - 1; ++m) {
        if (!PointsMatch(b.verts[first + m].xyz, point)) continue;
        b.widthLodError[m] = error;
        touched = true;
      }
    }
  }
  if (b.height > 2) {
    for (int column : {0, b.width - 1}) {
      if (R_GridColumnDegenerate(b, column)) continue;
      for (int m = 1; m < b.height - 1; ++m) {
        if (!PointsMatch(b.verts[m * b.width + column].xyz, point)) continue;
        b.heightLodError[m] = error;
        touched = true;
      }
    }
  }
}

}  // namespace

srfVert_t* R_PatchControlPoints() { return patchPoints; }

srfVert_t& R_WorkingGridPoint(int row, int column) { return workingGrid[row][column]; }

// The normal and qtangent of out are left alone; R_ComputeGridNormals sets them later. Colours are
// added as int, so two bytes cannot overflow, and odd sums round down.
void R_AverageSrfVert(const srfVert_t& a, const srfVert_t& b, srfVert_t& out) {
  for (int k = 0; k < 3; ++k) out.xyz[k] = (a.xyz[k] + b.xyz[k]) * 0.5f;
  for (int k = 0; k < 2; ++k) {
    out.st[k] = (a.st[k] + b.st[k]) * 0.5f;
    out.lightmap[k] = (a.lightmap[k] + b.lightmap[k]) * 0.5f;
  }
  for (int k = 0; k < 4; ++k) out.color[k] = std::uint8_t((a.color[k] + b.color[k]) / 2);
}

// Swaps the square of the longer side so that a non-square grid is moved whole. The caller must
// swap its width and height.
void R_TransposeGridPoints(int width, int height) {
  const int size = std::max(width, height);
  for (int i = 0; i < size; ++i) {
    for (int j = i + 1; j < size; ++j) std::swap(workingGrid[i][j], workingGrid[j][i]);
  }
}

int R_BuildGridTriangles(int width, int height) {
  int count = 0;
  for (int r = 0; r < height - 1; ++r) {
    for (int c = 0; c < width - 1; ++c) {
      // With width 3 the first cell gives (0, 3, 1) and (1, 3, 4).
      const int v = r * width + c;
      const std::int32_t first[3] = {v, v + width, v + 1};
      const std::int32_t second[3] = {v + 1, v + width, v + width + 1};
      std::memcpy(gridTriangles[count++], first, sizeof(first));
      std::memcpy(gridTriangles[count++], second, sizeof(second));
    }
  }
  return count;
}

void R_ComputeGridNormals(int width, int height) {
  static constexpr int kNeighbours[8][2] = {{0, 1},  {1, 1},   {1, 0},  {1, -1},
                                            {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
  const bool wrapWidth = WrapsAcross(width, height, true);
  const bool wrapHeight = WrapsAcross(width, height, false);
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      srfVert_t& vert = workingGrid[r][c];
      vec3_t around[8];
      const float* aroundSt[8];
      bool good[8] = {};
      for (int k = 0; k < 8; ++k) {
        // Steps over points in the same place, up to three away, to find a direction; an open
        // border ends the search.
        for (int step = 1; step <= 3; ++step) {
          const int x = Wrap(c + step * kNeighbours[k][0], width, wrapWidth);
          const int y = Wrap(r + step * kNeighbours[k][1], height, wrapHeight);
          if (x < 0 || x >= width || y < 0 || y >= height) break;
          VectorSubtract(workingGrid[y][x].xyz, vert.xyz, around[k]);
          if (VectorNormalize(around[k]) == 0) continue;
          aroundSt[k] = workingGrid[y][x].st;
          good[k] = true;
          break;
        }
      }
      vec3_t sum = {0, 0, 0}, tangentSum = {0, 0, 0}, binormalSum = {0, 0, 0};
      int count = 0;
      // The neighbours are in ring order, so two in a row span a wedge: up to eight at an inner
      // point, two at the corner of an open grid. Unit normals are added, so a wedge's size
      // carries no weight.
      for (int k = 0; k < 8; ++k) {
        const int next = (k + 1) % 8;
        if (!good[k] || !good[next]) continue;
        vec3_t normal;
        CrossProduct(around[next], around[k], normal);
        if (VectorNormalize(normal) == 0) continue;
        VectorAdd(normal, sum, sum);
        const vec3_t origin = {0, 0, 0};
        vec3_t tangent, binormal;
        R_CalcTangents(tangent, binormal, origin, around[k], around[next], vert.st, aroundSt[k],
                       aroundSt[next]);
        VectorAdd(tangent, tangentSum, tangentSum);
        VectorAdd(binormal, binormalSum, binormalSum);
        ++count;
      }
      if (count == 0) {
        VectorSet(vert.normal, 0, 0, 1);
      } else {
        VectorCopy(sum, vert.normal);
        VectorNormalize(vert.normal);
      }
      R_TBNToQTangents(tangentSum, binormalSum, vert.normal, vert.qtangent);
    }
  }
}

void* R_HunkGridBlock(std::size_t bytes) { return Hunk_Alloc(int(bytes)); }

namespace {

// Each part of the block starts on a 16-byte boundary.
constexpr std::size_t Rounded(std::size_t bytes) { return (bytes + 15) & ~std::size_t(15); }

// A grid record of that size whose arrays follow it in one block.
srfGrid_t* AllocateGrid(int width, int height, int numTriangles, GridAllocator allocate) {
  // The parts' order and rounding must match R_GridBlockBytes, or the vertices would run past the
  // block. Five floats take 20 bytes, rounded up to 32.
  auto* block = static_cast<std::uint8_t*>(allocate(R_GridBlockBytes(width, height, numTriangles)));
  auto* grid = new (block) srfGrid_t{};
  std::size_t at = Rounded(sizeof(srfGrid_t));
  grid->widthLodError = reinterpret_cast<float*>(block + at);
  at += Rounded(sizeof(float) * std::size_t(width));
  grid->heightLodError = reinterpret_cast<float*>(block + at);
  at += Rounded(sizeof(float) * std::size_t(height));
  grid->triangles = reinterpret_cast<std::int32_t(*)[3]>(block + at);
  at += Rounded(sizeof(std::int32_t[3]) * std::size_t(numTriangles));
  grid->verts = reinterpret_cast<srfVert_t*>(block + at);
  grid->surfaceType = SF_GRID;
  grid->width = width;
  grid->height = height;
  grid->numTriangles = numTriangles;
  grid->numVerts = width * height;
  return grid;
}

}  // namespace

std::size_t R_GridBlockBytes(int width, int height, int numTriangles) {
  return Rounded(sizeof(srfGrid_t)) + Rounded(sizeof(float) * std::size_t(width)) +
         Rounded(sizeof(float) * std::size_t(height)) +
         Rounded(sizeof(std::int32_t[3]) * std::size_t(numTriangles)) +
         sizeof(srfVert_t) * std::size_t(width) * std::size_t(height);
}

srfGrid_t* R_CopyGrid(const srfGrid_t& grid, GridAllocator allocate) {
  srfGrid_t* copy = AllocateGrid(grid.width, grid.height, grid.numTriangles, allocate);
  // Assigning the record below also copies the source's pointers, so the new block's own are kept
  // here and put back.
  float* widthErrors = copy->widthLodError;
  float* heightErrors = copy->heightLodError;
  std::int32_t(*triangles)[3] = copy->triangles;
  srfVert_t* verts = copy->verts;
  *copy = grid;
  copy->widthLodError = widthErrors;
  copy->heightLodError = heightErrors;
  copy->triangles = triangles;
  copy->verts = verts;
  std::copy(grid.widthLodError, grid.widthLodError + grid.width, widthErrors);
  std::copy(grid.heightLodError, grid.heightLodError + grid.height, heightErrors);
  std::memcpy(triangles, grid.triangles, sizeof(std::int32_t[3]) * std::size_t(grid.numTriangles));
  std::copy(grid.verts, grid.verts + grid.numVerts, verts);
  return copy;
}

// Takes vertices from the working grid and triangles from gridTriangles, so R_BuildGridTriangles
// must have run for the same width and height.
srfGrid_t* R_CreateSurfaceGridMesh(int width, int height, const float errorTable[2][kMaxGridSize],
                                   int numTriangles, GridAllocator allocate) {
  srfGrid_t* grid = AllocateGrid(width, height, numTriangles, allocate);
  std::copy(errorTable[0], errorTable[0] + width, grid->widthLodError);
  std::copy(errorTable[1], errorTable[1] + height, grid->heightLodError);
  std::memcpy(grid->triangles, gridTriangles, sizeof(std::int32_t[3]) * std::size_t(numTriangles));
  for (int k = 0; k < 3; ++k) {
    grid->bounds[0][k] = 99999;
    grid->bounds[1][k] = -99999;
  }
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const srfVert_t& vert = workingGrid[r][c];
      grid->verts[r * width + c] = vert;
      for (int k = 0; k < 3; ++k) {
        grid->bounds[0][k] = std::min(grid->bounds[0][k], vert.xyz[k]);
        grid->bounds[1][k] = std::max(grid->bounds[1][k], vert.xyz[k]);
      }
    }
  }
  for (int k = 0; k < 3; ++k) grid->origin[k] = (grid->bounds[0][k] + grid->bounds[1][k]) * 0.5f;
  vec3_t toMin;
  VectorSubtract(grid->bounds[0], grid->origin, toMin);
  grid->radius = VectorLength(toMin);
  // The LOD sphere starts as the grid's own bounding sphere; R_ShareEdgeLodErrors compares these
  // values to decide which grids belong together.
  VectorCopy(grid->origin, grid->lodOrigin);
  grid->lodRadius = grid->radius;
  return grid;
}

srfGrid_t* R_BuildPatchGrid(int width, int height, float subdivisions) {
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) workingGrid[r][c] = patchPoints[r * width + c];
  }
  float errorTable[2][kMaxGridSize];
  // Each turn splits across the columns and transposes, so after two turns both directions are
  // done and the grid is upright again. errorTable[0] then belongs to the columns and
  // errorTable[1] to the rows.
  for (float* errors : errorTable) {
    width = SubdivideColumns(width, height, subdivisions, errors);
    R_TransposeGridPoints(width, height);
    std::swap(width, height);
  }
  ProjectOntoCurve(width, height);
  width = RemoveStraightColumns(width, height, errorTable[0]);
  height = RemoveStraightRows(width, height, errorTable[1]);
  // The longer side becomes the width. Transposing alone would mirror the grid and flip its
  // triangles, so the rows are reversed too, and the old row errors are copied back to front to
  // match.
  if (height > width) {
    R_TransposeGridPoints(width, height);
    float swapped[2][kMaxGridSize]{};
    for (int i = 0; i < width; ++i) swapped[1][i] = errorTable[0][i];
    for (int i = 0; i < height; ++i) swapped[0][i] = errorTable[1][height - 1 - i];
    std::memcpy(errorTable, swapped, sizeof(swapped));
    std::swap(width, height);
    for (int r = 0; r < height; ++r) std::reverse(workingGrid[r], workingGrid[r] + width);
  }
  const int numTriangles = R_BuildGridTriangles(width, height);
  R_ComputeGridNormals(width, height);
  return R_CreateSurfaceGridMesh(width, height, errorTable, numTriangles);
}

// Two inner points in one place make matching by position ambiguous, so such a row takes no part
// in sharing. The end points are not tested.
bool R_GridRowDegenerate(const srfGrid_t& grid, int firstPoint) {
  for (int i = 1; i < grid.width - 1; ++i) {
    for (int j = i + 1; j < grid.width - 1; ++j) {
      if (PointsMatch(grid.verts[firstPoint + i].xyz, grid.verts[firstPoint + j].xyz)) return true;
    }
  }
  return false;
}

bool R_GridColumnDegenerate(const srfGrid_t& grid, int column) {
  for (int i = 1; i < grid.height - 1; ++i) {
    for (int j = i + 1; j < grid.height - 1; ++j) {
      if (PointsMatch(grid.verts[i * grid.width + column].xyz,
                      grid.verts[j * grid.width + column].xyz)) {
        return true;
      }
    }
  }
  return false;
}

// Copies the errors of grid's inner edge points to matching edge points of other grids from
// firstIndex on. A grid takes part only if its LOD sphere is exactly equal and it is not yet
// marked with lodFixed 2.
void R_ShareEdgeLodErrors(bspSurface_t* surfaces, int numSurfaces, int firstIndex,
                          srfGrid_t& grid) {
  for (int k = firstIndex; k < numSurfaces; ++k) {
    if (*surfaces[k].data != SF_GRID) continue;
    auto& other = *reinterpret_cast<srfGrid_t*>(surfaces[k].data);
    if (other.lodFixed == 2 || other.lodRadius != grid.lodRadius ||
        !VectorCompare(other.lodOrigin, grid.lodOrigin)) {
      continue;
    }
    bool touched = false;
    for (int row : {0, grid.height - 1}) {
      const int first = row * grid.width;
      if (R_GridRowDegenerate(grid, first)) continue;
      for (int l = 1; l < grid.width - 1; ++l) {
        ShareAlong(grid.verts[first + l].xyz, grid.widthLodError[l], other, touched);
      }
    }
    if (grid.height > 2) {
      for (int column : {0, grid.width - 1}) {
        if (R_GridColumnDegenerate(grid, column)) continue;
        for (int l = 1; l < grid.height - 1; ++l) {
          ShareAlong(grid.verts[l * grid.width + column].xyz, grid.heightLodError[l], other,
                     touched);
        }
      }
    }
    if (touched) {
      // Marked before the recursion, which spreads the errors on to other's own neighbours.
      // Without the mark two touching grids would call each other without end.
      other.lodFixed = 2;
      R_ShareEdgeLodErrors(surfaces, numSurfaces, firstIndex, other);
    }
  }
}
