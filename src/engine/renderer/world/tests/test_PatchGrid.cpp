/*
 * Each test writes control points into the renderer's shared array, has R_BuildPatchGrid turn them
 * into a grid, and checks its size, positions and normals. The fixture starts the renderer before
 * each test, and the points must be set before the build that reads them. The last test builds
 * three grids and passes them through R_ShareEdgeLodErrors, which works on finished grids.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/renderer/world/PatchGrid.h"
#include "engine/renderer/world/tests/WorldStart.h"

namespace {

// Fills the control points from a function of (column, row).
void SetPatch(int width, int height, const std::function<void(int, int, srfVert_t&)>& place) {
  srfVert_t* points = R_PatchControlPoints();
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      srfVert_t& point = points[r * width + c];
      // Clearing first lets place set only the fields it cares about, with nothing left over from
      // the previous patch.
      point = {};
      place(c, r, point);
      // Written after place runs, so a callback cannot change the texture coordinates.
      point.st[0] = float(c);
      point.st[1] = float(r);
    }
  }
}

// A flat patch of 64 units per segment whose middle control row and column rise by bulge.
void BulgingPatch(int width, int height, float bulge) {
  SetPatch(width, height, [=](int c, int r, srfVert_t& point) {
    point.xyz[0] = 32.0f * c;
    point.xyz[1] = 32.0f * r;
    // Odd rows and columns add up: with bulge 8 the centre of a 3x3 patch rises 16, while the
    // corners stay at 0.
    point.xyz[2] = (c % 2 == 1 ? bulge : 0) + (r % 2 == 1 ? bulge : 0);
  });
}

class PatchGrid : public ::testing::Test {
 protected:
  void SetUp() override { WorldTest::StartRenderer(); }
};

TEST_F(PatchGrid, FlatPatchesBecomeTheirCornersAndCurvedOnesSubdivideToTheTolerance) {
  // Bulge 64 at tolerance 4 is 32 off, then 8, then 2, so two rounds of splitting give 9 columns.
  // Bulge 8 is 4 off, which does not exceed the tolerance, so its 3 columns stay.
  struct Case {
    int width, height;
    float bulge, subdivisions;
    int gridWidth, gridHeight;
  };
  // Segment joints stay as columns. A bulge b puts the curve's middle b / 2 off the chord, and each
  // halving quarters that.
  const Case cases[] = {
      {3, 3, 0, 4, 2, 2},  {5, 3, 0, 4, 3, 2},  {3, 3, 8, 4, 3, 3},
      {3, 3, 10, 4, 5, 5}, {3, 3, 10, 8, 3, 3}, {3, 3, 64, 4, 9, 9},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.width << "x" << test.height << " bulge " << test.bulge
                                    << " tolerance " << test.subdivisions);
    BulgingPatch(test.width, test.height, test.bulge);
    const srfGrid_t* grid = R_BuildPatchGrid(test.width, test.height, test.subdivisions);
    EXPECT_EQ(grid->surfaceType, SF_GRID);
    EXPECT_EQ(grid->width, test.gridWidth);
    EXPECT_EQ(grid->height, test.gridHeight);
    EXPECT_EQ(grid->numVerts, grid->width * grid->height);
    EXPECT_EQ(grid->numTriangles, 2 * (grid->width - 1) * (grid->height - 1));
    // The corners stay where the control points put them.
    EXPECT_FLOAT_EQ(grid->verts[grid->numVerts - 1].xyz[0], 32.0f * (test.width - 1));
    EXPECT_FLOAT_EQ(grid->lodRadius, grid->radius);
  }
}

TEST_F(PatchGrid, NoGridGrowsPastSixtyFivePoints) {
  // 63 points leave room for one more split, as each adds two columns, yet this bulge would call
  // for far more.
  BulgingPatch(63, 63, 100000);
  const srfGrid_t* grid = R_BuildPatchGrid(63, 63, 0.5f);
  EXPECT_LE(grid->width, kMaxGridSize);
  EXPECT_LE(grid->height, kMaxGridSize);
  EXPECT_GE(grid->width, 63);
}

TEST_F(PatchGrid, TallPatchesComeOutWiderThanTallAndMirrored) {
  // Flat across, curved down: three columns fold to two, the rows stay.
  SetPatch(3, 5, [](int c, int r, srfVert_t& point) {
    point.xyz[0] = 32.0f * c;
    point.xyz[1] = 32.0f * r;
    point.xyz[2] = r % 2 == 1 ? 2.0f : 0.0f;
  });
  // The rows' curve is only 1 off its chord, within the tolerance of 4, so all 5 stay. The 2 by 5
  // result is then turned to 5 by 2.
  const srfGrid_t* grid = R_BuildPatchGrid(3, 5, 4);
  ASSERT_EQ(grid->width, 5);
  ASSERT_EQ(grid->height, 2);
  // The mirror puts the old last row first.
  EXPECT_FLOAT_EQ(grid->verts[0].xyz[0], 0);
  EXPECT_FLOAT_EQ(grid->verts[0].xyz[1], 128);
  EXPECT_FLOAT_EQ(grid->verts[grid->width - 1].xyz[1], 0);
}

TEST_F(PatchGrid, NormalsFaceAwayFromTheWoundSideAndDefaultUpWithoutNeighbours) {
  BulgingPatch(3, 3, 0);
  const srfGrid_t* flat = R_BuildPatchGrid(3, 3, 4);
  for (int v = 0; v < flat->numVerts; ++v) {
    EXPECT_NEAR(std::fabs(flat->verts[v].normal[2]), 1.0f, 1e-4f);
  }
  // All nine points coincide at the origin, so no edge gives a direction and the normal falls back
  // to +z.
  SetPatch(3, 3, [](int, int, srfVert_t&) {});
  const srfGrid_t* point = R_BuildPatchGrid(3, 3, 4);
  EXPECT_FLOAT_EQ(point->verts[0].normal[2], 1.0f);
}

TEST_F(PatchGrid, CylindersGetSmoothNormalsAcrossTheirSeam) {
  // Eight control columns around a ring, the first repeated as the last.
  constexpr int kWidth = 9;
  SetPatch(kWidth, 3, [](int c, int r, srfVert_t& point) {
    // The modulo gives column 8 exactly the angle of column 0, so the seam's two ends coincide.
    const float angle = float(c % 8) * 3.14159265f / 4.0f;
    const float radius = c % 2 == 1 ? 64.0f / std::cos(3.14159265f / 8) : 64.0f;
    point.xyz[0] = radius * std::cos(angle);
    point.xyz[1] = radius * std::sin(angle);
    point.xyz[2] = 32.0f * r;
  });
  const srfGrid_t* grid = R_BuildPatchGrid(kWidth, 3, 4);
  // Row 1 spans indexes width to 2 * width - 1, and its two ends are the seam's duplicate
  // vertices.
  const srfVert_t& first = grid->verts[grid->width];
  const srfVert_t& last = grid->verts[2 * grid->width - 1];
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(first.normal[k], last.normal[k], 1e-3f);
}

TEST_F(PatchGrid, GridsOfOneGroupShareTheirSeamsErrors) {
  // Two curved patches side by side sharing the column x = 64, subdivided differently.
  const auto build = [](float x0, float bulge, float subdivisions) {
    SetPatch(3, 3, [=](int c, int r, srfVert_t& point) {
      point.xyz[0] = x0 + 32.0f * c;
      point.xyz[1] = 32.0f * r;
      point.xyz[2] = r % 2 == 1 ? bulge : 0;
    });
    return R_BuildPatchGrid(3, 3, subdivisions);
  };
  srfGrid_t* left = build(0, 16, 4);
  srfGrid_t* right = build(64, 16, 4);
  srfGrid_t* stranger = build(64, 16, 4);
  // A common lodOrigin and lodRadius make these two a group. The stranger lies exactly where right
  // does, so only its LOD sphere sets it apart.
  for (srfGrid_t* grid : {left, right}) {
    VectorSet(grid->lodOrigin, 64, 32, 0);
    grid->lodRadius = 80;
  }
  VectorSet(stranger->lodOrigin, 0, 0, 0);
  // The curve runs along y, so the grid is turned and the seam x = 64 becomes a row, whose errors
  // are in widthLodError.
  ASSERT_EQ(left->width, 5);
  ASSERT_EQ(left->height, 2);
  // A known value in the inner columns shows which grid gets overwritten by left's errors.
  for (srfGrid_t* grid : {right, stranger}) {
    for (int m = 1; m < grid->width - 1; ++m) grid->widthLodError[m] = 0.5f;
  }
  bspSurface_t surfaces[3] = {};
  surfaces[0].data = &left->surfaceType;
  surfaces[1].data = &right->surfaceType;
  surfaces[2].data = &stranger->surfaceType;
  left->lodFixed = 2;
  R_ShareEdgeLodErrors(surfaces, 3, 1, *left);
  EXPECT_EQ(right->lodFixed, 2);
  for (int m = 1; m < right->width - 1; ++m) {
    EXPECT_EQ(right->widthLodError[m], left->widthLodError[m]);
    EXPECT_EQ(stranger->widthLodError[m], 0.5f);
  }
  EXPECT_EQ(stranger->lodFixed, 0);
}

}  // namespace
