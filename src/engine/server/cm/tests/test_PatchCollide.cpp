/*
 * Checks how patches and triangle soups become facets, each a surface plane closed in by border
 * planes, along with plane lookup and winding clipping. Most tests lay out points, hand them to a
 * generator and read the returned set, where a facet's plane numbers index the set's own planes.
 * For sizes the generator may reject, the fixture turns the thrown map error into text to compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/server/cm/FacetBuilder.h"
#include "engine/server/cm/PatchCollide.h"
#include "engine/server/cm/Winding.h"
#include "engine/server/cm/tests/CmTestSupport.h"

namespace {

using namespace CmTest;

class PatchCollide : public LoadedMap {
 protected:
  // Points run row by row, so column i of row j sits at j * width + i, and the whole grid lies on
  // z = 0.
  static std::vector<vec3_t> FlatGrid(int width, int height, float spacing) {
    std::vector<vec3_t> points(static_cast<std::size_t>(width) * height);
    for (int j = 0; j < height; j++) {
      for (int i = 0; i < width; i++) VectorSet(points[j * width + i], i * spacing, j * spacing, 0);
    }
    return points;
  }

  // An empty string means the size was accepted. An exception other than Bsp::MapError passes
  // through and fails the test.
  static std::string Refused(int width, int height, const vec3_t* points) {
    try {
      CM_GeneratePatchFacets(width, height, points, 0);
    } catch (const Bsp::MapError& error) {
      return error.what();
    }
    return "";
  }
};

TEST_F(PatchCollide, FlatPatchIsOneQuadFacet) {
  const std::vector<vec3_t> points = FlatGrid(3, 3, 32);
  const cmFacetSet_t* pc = CM_GeneratePatchFacets(3, 3, points.data(), 0);
  ASSERT_EQ(pc->numFacets, 1);
  const cmFacet_t& facet = pc->facets[0];
  // Four edge borders, no bevel (every axial plane is already a border or the surface), the back
  // face last.
  ASSERT_EQ(facet.numBorders, 5);
  // Index 4 follows the four edges: the back face reuses the surface plane's number, and the
  // inward flag marks it as turned round.
  EXPECT_EQ(facet.borderPlanes[4], facet.surfacePlane);
  EXPECT_EQ(facet.borderInward[4], 1);
  // The normal may point up or down, so only its size is checked.
  EXPECT_NEAR(std::fabs(pc->planes[facet.surfacePlane].plane[2]), 1, 1e-4);
  // Bounds reach one unit past the points: x and y span 0 to 64, giving -1 to 65, and the flat z
  // of 0 gives a top of 1.
  EXPECT_FLOAT_EQ(pc->bounds[0][0], -1);
  EXPECT_FLOAT_EQ(pc->bounds[1][1], 65);
  EXPECT_FLOAT_EQ(pc->bounds[1][2], 1);
}

TEST_F(PatchCollide, CurvedPatchIsSubdivided) {
  // An arch across x, far from flat: the grid gains columns.
  vec3_t points[9];
  for (int j = 0; j < 3; j++) {
    for (int i = 0; i < 3; i++)
      VectorSet(points[j * 3 + i], i * 64.0f, j * 64.0f, i == 1 ? 256.0f : 0.0f);
  }
  const cmFacetSet_t* pc = CM_GeneratePatchFacets(3, 3, points, 0);
  EXPECT_GT(pc->numFacets, 2);
  // The middle control point has weight 0.5 at the centre, so 256 gives 128, and the one-unit
  // margin makes 129.
  EXPECT_FLOAT_EQ(pc->bounds[1][2], 129);  // the curve peaks at half the control point's height
  for (int f = 0; f < pc->numFacets; f++) {
    const cmFacet_t& facet = pc->facets[f];
    EXPECT_LE(facet.numBorders, kMaxFacetBorders);
    for (int b = 0; b < facet.numBorders; b++) {
      ASSERT_GE(facet.borderPlanes[b], 0);
      ASSERT_LT(facet.borderPlanes[b], pc->numPlanes);
    }
  }
}

TEST_F(PatchCollide, SizeLimits) {
  const std::vector<vec3_t> wide = FlatGrid(131, 3, 8);
  EXPECT_EQ(Refused(4, 3, wide.data()),
            "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
  // 2 is even as well, so this message shows that the minimum size is tested before evenness.
  EXPECT_EQ(Refused(2, 3, wide.data()),
            "CM_GeneratePatchFacets: bad parameters: (2, 3, surface 0)");
  EXPECT_EQ(Refused(131, 3, wide.data()), "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");
  // Reads the first 387 of the 393 points as rows of 129. The later rows start out of step with
  // the grid, but every point stays on z = 0 and only acceptance matters here.
  EXPECT_EQ(Refused(129, 3, wide.data()), "");
}

TEST_F(PatchCollide, StrongCurvesStopAtTheGridLimit) {
  // Control points alternating far above and below ask for far more than 129 columns in both
  // directions; the grid stops growing at its limit.
  for (int size : {3, 65, 129}) {
    std::vector<vec3_t> points(static_cast<std::size_t>(size) * 3);
    for (int j = 0; j < 3; j++) {
      for (int i = 0; i < size; i++) {
        VectorSet(points[j * size + i], i * 16.0f, j * 16.0f, (i & 1) ? 1.0e6f : -1.0e6f);
      }
    }
    EXPECT_EQ(Refused(size, 3, points.data()), "") << size;
    std::vector<vec3_t> transposed(points.size());
    for (int j = 0; j < size; j++) {
      // Swaps rows and columns, so the same zigzag now runs down the height and tests the limit
      // there.
      for (int i = 0; i < 3; i++) VectorCopy(points[i * size + j], transposed[j * 3 + i]);
    }
    EXPECT_EQ(Refused(3, size, transposed.data()), "") << size;
  }
}

TEST_F(PatchCollide, SingleTriangleSoup) {
  const vec3_t points[3] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 32}};
  const int indexes[3] = {0, 1, 2};
  const cmFacetSet_t* pc = CM_GenerateTriangleSoupCollide(3, points, 3, indexes, 0);
  ASSERT_EQ(pc->numFacets, 1);
  const cmFacet_t& facet = pc->facets[0];
  // Three edge borders, at most six axial bevels and the edge bevels of the sloped edges, then
  // the back face.
  EXPECT_GT(facet.numBorders, 4);
  EXPECT_NE(facet.borderPlanes[0], facet.surfacePlane);
  EXPECT_EQ(facet.borderPlanes[facet.numBorders - 1], facet.surfacePlane);
  EXPECT_EQ(facet.borderInward[facet.numBorders - 1], 1);
  EXPECT_FLOAT_EQ(pc->bounds[1][2], 33);
}

TEST_F(PatchCollide, CollinearTriangleHasNoFacet) {
  // The first three points lie on the x axis and span no plane; the other three form a real
  // triangle, which must still give its facet.
  const vec3_t points[6] = {{0, 0, 0}, {32, 0, 0}, {64, 0, 0}, {0, 0, 0}, {64, 0, 0}, {0, 64, 0}};
  const int indexes[6] = {0, 1, 2, 3, 4, 5};
  const cmFacetSet_t* pc = CM_GenerateTriangleSoupCollide(6, points, 6, indexes, 0);
  EXPECT_EQ(pc->numFacets, 1);
}

TEST_F(PatchCollide, PlanePoolSharesEqualAndOppositePlanes) {
  CM_ResetPlanes();
  const vec3_t a = {0, 0, 8}, b = {0, 64, 8}, c = {64, 0, 8};
  // e lies 0.05 above z = 8, close enough that these points must find the first plane again.
  const vec3_t d = {10, 10, 8}, e = {10, 50, 8.05f}, f = {50, 10, 8};
  const int first = CM_FindPlane(a, b, c);
  ASSERT_GE(first, 0);
  EXPECT_EQ(CM_FindPlane(d, e, f), first);
  // A repeated point leaves no area to take a normal from, which is reported as -1.
  EXPECT_EQ(CM_FindPlane(a, c, c), -1);

  vec4_t opposite;
  for (int i = 0; i < 4; i++) opposite[i] = -CM_PoolPlane(first).plane[i];
  int flipped = 0;
  EXPECT_EQ(CM_FindPlane2(opposite, &flipped), first);
  EXPECT_EQ(flipped, 1);
  const vec4_t other = {1, 0, 0, 8};
  EXPECT_NE(CM_FindPlane2(other, &flipped), first);
  // The flag was left at 1 by the lookup before, so this also shows that it is written when the
  // plane is not flipped.
  EXPECT_EQ(flipped, 0);
}

TEST_F(PatchCollide, ClipKeepsTheFront) {
  winding_t w;
  const vec3_t up = {0, 0, 1};
  BaseWindingForPlane(up, 0, w);
  ASSERT_EQ(w.numpoints, 4);
  const vec3_t x = {1, 0, 0};
  ASSERT_TRUE(ClipWinding(w, x, 100));
  vec3_t mins, maxs;
  WindingBounds(w, mins, maxs);
  EXPECT_FLOAT_EQ(mins[0], 100);
  EXPECT_NEAR(maxs[0], 65535, 1);
  const vec3_t minusX = {-1, 0, 0};
  // The front of this plane is x <= 0, while the winding now starts at x = 100, so nothing is left
  // and the clip returns false.
  EXPECT_FALSE(ClipWinding(w, minusX, 0));
}

}  // namespace
