#include <gtest/gtest.h>

#include "engine/core/Hunk.h"
#include "engine/renderer/world/GridStitching.h"
#include "engine/renderer/world/PatchGrid.h"
#include "engine/renderer/world/tests/WorldStart.h"

namespace {

// A 3 x 3 patch over x0 .. x0 + 64, y 0 .. 64, its middle control row raised by bulge.
srfGrid_t* Patch(float x0, float bulge) {
  srfVert_t* points = R_PatchControlPoints();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      srfVert_t& point = points[r * 3 + c];
      point = {};
      VectorSet(point.xyz, x0 + 32.0f * c, 32.0f * r, r == 1 ? bulge : 0);
    }
  }
  srfGrid_t* grid = R_BuildPatchGrid(3, 3, 4);
  VectorSet(grid->lodOrigin, 64, 32, 0);
  grid->lodRadius = 80;
  return grid;
}

class GridStitching : public ::testing::Test {
 protected:
  void SetUp() override { WorldTest::StartRenderer(); }
};

TEST_F(GridStitching, TheCoarserSideOfASharedEdgeGetsTheFinerSidesPoints) {
  struct Case {
    float leftBulge, rightBulge;
    bool sameGroup;
    int insertions;
  };
  // Curved with a 3-point seam beside flat with a 2-point seam: one point inserted.
  const Case cases[] = {{2, 0, true, 1}, {2, 2, true, 0}, {2, 0, false, 0}};
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << test.leftBulge << " beside " << test.rightBulge);
    SetUp();
    srfGrid_t* left = Patch(0, test.leftBulge);
    srfGrid_t* right = Patch(64, test.rightBulge);
    if (!test.sameGroup) right->lodRadius = 81;
    bspSurface_t surfaces[2] = {};
    surfaces[0].data = &left->surfaceType;
    surfaces[1].data = &right->surfaceType;
    const int rightPoints = right->numVerts;
    EXPECT_EQ(R_StitchAllPatches(surfaces, 2), test.insertions);
    const auto* stitched = reinterpret_cast<const srfGrid_t*>(surfaces[1].data);
    EXPECT_EQ(stitched->numVerts - rightPoints, test.insertions * (right->numVerts / 2));
    EXPECT_EQ(stitched->numTriangles, 2 * (stitched->width - 1) * (stitched->height - 1));
    EXPECT_EQ(stitched->lodRadius, right->lodRadius);
  }
}

// A 3 x 3 patch over (x0, y0) .. (x0 + 64, y0 + 64), its middle control row (or column) raised.
srfGrid_t* BulgedPatch(float x0, float y0, float rowBulge, float columnBulge) {
  srfVert_t* points = R_PatchControlPoints();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      srfVert_t& point = points[r * 3 + c];
      point = {};
      const float z = (r == 1 ? rowBulge : 0) + (c == 1 ? columnBulge : 0);
      VectorSet(point.xyz, x0 + 32.0f * c, y0 + 32.0f * r, z);
    }
  }
  srfGrid_t* grid = R_BuildPatchGrid(3, 3, 4);
  VectorSet(grid->lodOrigin, 64, 32, 0);
  grid->lodRadius = 80;
  return grid;
}

// Each insertion makes a new record; only the last of each stitched grid stays in the hunk. The
// flat patch gets a row from its curved neighbour on the left and a column from the one below.
TEST_F(GridStitching, TheHunkKeepsOnlyTheLastRecordOfAStitchedGrid) {
  bspSurface_t surfaces[3] = {};
  surfaces[0].data = &BulgedPatch(0, 0, 8, 0)->surfaceType;
  surfaces[1].data = &BulgedPatch(64, -64, 0, 8)->surfaceType;
  srfGrid_t* flat = BulgedPatch(64, 0, 0, 0);
  surfaces[2].data = &flat->surfaceType;
  const auto hunkBytes = [] { return Hunk_State().low.permanent + Hunk_State().high.permanent; };
  const int before = hunkBytes();
  ASSERT_EQ(R_StitchAllPatches(surfaces, 3), 2);
  const auto* stitched = reinterpret_cast<const srfGrid_t*>(surfaces[2].data);
  EXPECT_EQ(stitched->width, flat->width + 1);
  EXPECT_EQ(stitched->height, flat->height + 1);
  const std::size_t last =
      R_GridBlockBytes(stitched->width, stitched->height, stitched->numTriangles);
  EXPECT_GE(std::size_t(hunkBytes() - before), last);
  EXPECT_LT(std::size_t(hunkBytes() - before), last + 64);
  EXPECT_EQ(stitched->verts[0].xyz[0], 64);
}

TEST_F(GridStitching, InsertionsRefuseAGridAtTheLimit) {
  srfGrid_t grid = *Patch(0, 0);
  const vec3_t point = {1, 2, 3};
  const srfGrid_t* wider = R_GridInsertColumn(grid, 1, 0, point, 0.25f);
  ASSERT_NE(wider, nullptr);
  EXPECT_EQ(wider->width, grid.width + 1);
  EXPECT_EQ(wider->widthLodError[1], 0.25f);
  EXPECT_FLOAT_EQ(wider->verts[1].xyz[2], 3);
  const srfGrid_t* taller = R_GridInsertRow(grid, 1, 0, point, 0.5f);
  ASSERT_NE(taller, nullptr);
  EXPECT_EQ(taller->height, grid.height + 1);
  EXPECT_EQ(taller->heightLodError[1], 0.5f);
  EXPECT_FLOAT_EQ(taller->verts[taller->width].xyz[2], 3);
  grid.width = kMaxGridSize;
  EXPECT_EQ(R_GridInsertColumn(grid, 1, 0, point, 0), nullptr);
}

}  // namespace
