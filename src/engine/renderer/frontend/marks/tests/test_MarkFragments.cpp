// Marks projected onto a map-writer world loaded without GL: which surfaces take them, the clipped
// fragments against hand-computed outlines, the capacity rules and the calls that must not read
// or write anything; the polygon clip on its own.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/renderer/frontend/marks/MarkFragments.h"
#include "engine/renderer/frontend/marks/tests/MarkTestMap.h"

namespace {

using Point = std::array<float, 3>;

struct Marked {
  int count = 0;
  std::vector<markFragmentSpan_t> fragments;
  std::vector<Point> points;

  std::vector<Point> Fragment(int i) const {
    const auto& span = fragments[std::size_t(i)];
    return {points.begin() + span.firstPoint, points.begin() + span.firstPoint + span.pointCount};
  }
  double Area() const {
    double area = 0;
    for (int i = 0; i < count; ++i) {
      const std::vector<Point> p = Fragment(i);
      vec3_t sum = {0, 0, 0};
      for (std::size_t k = 1; k + 1 < p.size(); ++k) {
        vec3_t a, b, cross;
        VectorSubtract(p[k].data(), p[0].data(), a);
        VectorSubtract(p[k + 1].data(), p[0].data(), b);
        CrossProduct(a, b, cross);
        VectorAdd(sum, cross, sum);
      }
      area += 0.5 * VectorLength(sum);
    }
    return area;
  }
};

// A square of half size h around centre, in the plane of the unit axes u and v, whose u x v points
// against the projection, as the cgame lays its decals out.
std::vector<Point> Square(const vec3_t centre, float h, const vec3_t u, const vec3_t v) {
  std::vector<Point> square;
  for (auto [a, b] : {std::pair{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}) {
    Point p;
    for (int i = 0; i < 3; ++i)
      p[std::size_t(i)] = centre[i] + h * (float(a) * u[i] + float(b) * v[i]);
    square.push_back(p);
  }
  return square;
}

constexpr vec3_t kX = {1, 0, 0}, kY = {0, 1, 0}, kZ = {0, 0, 1};
constexpr vec3_t kDown = {0, 0, -20};

Marked Project(const std::vector<Point>& outline, const vec3_t projection, int maxPoints = 384,
               int maxFragments = 128) {
  Marked marked;
  marked.points.resize(std::size_t(maxPoints));
  marked.fragments.resize(std::size_t(std::max(maxFragments, 1)));
  marked.count = RE_ProjectMark(
      int(outline.size()), reinterpret_cast<const vec3_t*>(outline.data()), projection, maxPoints,
      reinterpret_cast<vec3_t*>(marked.points.data()), maxFragments, marked.fragments.data());
  marked.fragments.resize(std::size_t(std::max(marked.count, 0)));
  return marked;
}

Marked Down(float x, float y, float z, float h, int maxPoints = 384, int maxFragments = 128) {
  const vec3_t centre = {x, y, z};
  return Project(Square(centre, h, kX, kY), kDown, maxPoints, maxFragments);
}

class MarkFragments : public ::testing::Test {
 protected:
  void SetUp() override { MarkTest::LoadWorld(world_); }
  void TearDown() override {
    Cvar_Set("r_noMarksOnTrisurfs", "1");
    rendererGlobals.world = nullptr;
  }

  // Every point of every fragment inside the box (within 0.5) and on the plane axis = at.
  static void ExpectWithin(const Marked& marked, const Point& mins, const Point& maxs, int axis,
                           float at) {
    for (int i = 0; i < marked.count; ++i) {
      for (const Point& p : marked.Fragment(i)) {
        for (int k = 0; k < 3; ++k) {
          EXPECT_GE(p[std::size_t(k)], mins[std::size_t(k)] - 0.5f) << "fragment " << i;
          EXPECT_LE(p[std::size_t(k)], maxs[std::size_t(k)] + 0.5f) << "fragment " << i;
        }
        EXPECT_NEAR(p[std::size_t(axis)], at, 1e-3f);
      }
    }
  }

  world_t world_{};
};

TEST_F(MarkFragments, FloorSeenFromAboveTakesTheWholeSquareAndWallsNothing) {
  const Marked marked = Down(64, 64, 0, 8);
  ASSERT_GE(marked.count, 1);
  EXPECT_NEAR(marked.Area(), 16.0 * 16.0, 0.05);
  ExpectWithin(marked, {56, 56, 0}, {72, 72, 0}, 2, 0);
}

// Hand-computed clips: a square over a corner keeps the quarter on the floor; the walls it
// reaches stand at 90 degrees to the projection and give nothing.
TEST_F(MarkFragments, SquareOverACornerIsClippedToTheFloor) {
  struct Case {
    float x, y, h;
    Point mins, maxs;
    double area;
  };
  const Case cases[] = {
      {0, 0, 8, {0, 0, 0}, {8, 8, 0}, 64},
      {512, 256, 8, {504, 248, 0}, {512, 256, 0}, 64},
      {0, 100, 10, {0, 90, 0}, {10, 110, 0}, 200},
      {30, 256, 4, {26, 252, 0}, {34, 256, 0}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    const Marked marked = Down(c.x, c.y, 0, c.h);
    ASSERT_GE(marked.count, 1);
    EXPECT_NEAR(marked.Area(), c.area, 0.05);
    ExpectWithin(marked, c.mins, c.maxs, 2, 0);
  }
}

TEST_F(MarkFragments, WallTakesAMarkProjectedAgainstItAndTheFloorNone) {
  const vec3_t centre = {0, 128, 100};
  const vec3_t intoWall = {-20, 0, 0};
  const Marked marked = Project(Square(centre, 12, kY, kZ), intoWall);
  ASSERT_GE(marked.count, 1);
  EXPECT_NEAR(marked.Area(), 24.0 * 24.0, 0.05);
  ExpectWithin(marked, {0, 116, 88}, {0, 140, 112}, 0, 0);

  // Down the wall to the floor: only the part on the wall, the floor faces away 90 degrees.
  const vec3_t low = {0, 128, 6};
  const Marked corner = Project(Square(low, 12, kY, kZ), intoWall);
  EXPECT_NEAR(corner.Area(), 24.0 * 18.0, 0.05);
  ExpectWithin(corner, {0, 116, 0}, {0, 140, 18}, 0, 0);
}

TEST_F(MarkFragments, ShadersThatRefuseMarksNeverGetFragments) {
  for (int i = 0; i < int(std::size(MarkTest::kFlaggedShaders)); ++i) {
    const char* name = MarkTest::kFlaggedShaders[i].name;
    SCOPED_TRACE(name);
    vec3_t centre;
    MarkTest::FlaggedCentre(i, centre);
    const Marked marked = Down(centre[0], centre[1], centre[2], 8);
    if (std::string(name) == "plain") {
      // In the fog volume: the fog is the volume's shader, not the face's.
      EXPECT_NEAR(marked.Area(), 256, 0.05);
      ExpectWithin(marked, {centre[0] - 8, centre[1] - 8, MarkTest::kFlaggedZ},
                   {centre[0] + 8, centre[1] + 8, MarkTest::kFlaggedZ}, 2, MarkTest::kFlaggedZ);
    } else {
      EXPECT_EQ(marked.count, 0);
    }
  }
}

TEST_F(MarkFragments, PatchTakesMarksOnItsGrid) {
  const Marked marked = Down(288, 96, MarkTest::kPatchZ, 8);
  ASSERT_GE(marked.count, 1);
  EXPECT_NEAR(marked.Area(), 256, 0.05);
  ExpectWithin(marked, {280, 88, MarkTest::kPatchZ}, {296, 104, MarkTest::kPatchZ}, 2,
               MarkTest::kPatchZ);

  // Half off its edge: the floor 32 units below is out of the mark's depth.
  const Marked edge = Down(256, 96, MarkTest::kPatchZ, 8);
  EXPECT_NEAR(edge.Area(), 128, 0.05);
  ExpectWithin(edge, {256, 88, MarkTest::kPatchZ}, {264, 104, MarkTest::kPatchZ}, 2,
               MarkTest::kPatchZ);
}

TEST_F(MarkFragments, TriangleSoupsTakeMarksOnlyWhenSwitchedOn) {
  struct Case {
    const char* noMarksOnTrisurfs;
    double area;
  };
  for (const Case& c : {Case{"1", 0}, Case{"0", 256}}) {
    SCOPED_TRACE(c.noMarksOnTrisurfs);
    Cvar_Set("r_noMarksOnTrisurfs", c.noMarksOnTrisurfs);
    const Marked marked = Down(416, 96, MarkTest::kSoupZ, 8);
    EXPECT_NEAR(marked.Area(), c.area, 0.05);
    ExpectWithin(marked, {408, 88, MarkTest::kSoupZ}, {424, 104, MarkTest::kSoupZ}, 2,
                 MarkTest::kSoupZ);
  }
}

// Depth: the depth planes keep 32 units before the first point and 20 beyond it, the box of the
// mark 20 before it and the projection's 20 beyond; a surface is marked within both.
TEST_F(MarkFragments, SurfacesBeyondTheMarksDepthGetNothing) {
  struct Case {
    float z;
    bool marked;
  };
  for (const Case& c :
       {Case{0, true}, Case{19, true}, Case{21, false}, Case{-19, true}, Case{-21, false}}) {
    SCOPED_TRACE(c.z);
    EXPECT_EQ(Down(64, 64, c.z, 8).count > 0, c.marked);
  }
}

TEST_F(MarkFragments, FragmentCapacityEndsTheCall) {
  const Marked all = Down(256, 128, 0, 250);
  ASSERT_GT(all.count, 1);
  const Marked one = Down(256, 128, 0, 250, 384, 1);
  ASSERT_EQ(one.count, 1);
  EXPECT_EQ(one.fragments[0].firstPoint, 0);
  EXPECT_EQ(one.fragments[0].pointCount, all.fragments[0].pointCount);
}

TEST_F(MarkFragments, FragmentsThatOverflowThePointBufferAreLeftOut) {
  const Marked all = Down(256, 128, 0, 250);
  ASSERT_GT(all.count, 1);
  int total = 0;
  for (const auto& span : all.fragments) total += span.pointCount;
  const Marked cut = Down(256, 128, 0, 250, total - 1);
  EXPECT_LT(cut.count, all.count);
  int used = 0;
  for (const auto& span : cut.fragments) {
    EXPECT_EQ(span.firstPoint, used);
    used += span.pointCount;
  }
  EXPECT_LE(used, total - 1);
}

// Calls that give nothing must not touch the caller's buffers either.
TEST_F(MarkFragments, CallsThatCannotMarkReadAndWriteNothing) {
  struct Case {
    const char* name;
    int numPoints;
    int maxFragments;
    bool world;
  };
  const Case cases[] = {
      {"no points", 0, 8, true},    {"negative points", -3, 8, true},
      {"no fragments", 4, 0, true}, {"negative fragments", 4, -1, true},
      {"no world", 4, 8, false},
  };
  const vec3_t centre = {64, 64, 0};
  const std::vector<Point> square = Square(centre, 8, kX, kY);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rendererGlobals.world = c.world ? &world_ : nullptr;
    const int stamp = rendererGlobals.viewCount;
    std::vector<Point> points(64, Point{7, 7, 7});
    markFragmentSpan_t fragment{-5, -5};
    // Without points there is nothing to read: null shows any read.
    const vec3_t* input =
        c.numPoints > 0 ? reinterpret_cast<const vec3_t*>(square.data()) : nullptr;
    EXPECT_EQ(RE_ProjectMark(c.numPoints, input, kDown, 64,
                             reinterpret_cast<vec3_t*>(points.data()), c.maxFragments, &fragment),
              0);
    EXPECT_EQ(fragment.firstPoint, -5);
    EXPECT_EQ(fragment.pointCount, -5);
    for (const Point& p : points) EXPECT_EQ(p, (Point{7, 7, 7}));
    EXPECT_EQ(rendererGlobals.viewCount, stamp);
  }
}

TEST_F(MarkFragments, ZeroProjectionMarksOnlyTriangleSoups) {
  const vec3_t none = {0, 0, 0};
  const vec3_t floor = {64, 64, 0};
  EXPECT_EQ(Project(Square(floor, 8, kX, kY), none).count, 0);
  Cvar_Set("r_noMarksOnTrisurfs", "0");
  const vec3_t soup = {416, 96, MarkTest::kSoupZ};
  EXPECT_EQ(Project(Square(soup, 8, kX, kY), none).count, 0);
}

// The floor spans several leaves yet gives each piece once: the area is the floor's under the
// mark, and a second call finds the same.
TEST_F(MarkFragments, EachSurfaceIsConsideredOncePerCall) {
  const Marked marked = Down(256, 128, 0, 250, 1024, 256);
  EXPECT_NEAR(marked.Area(), 500.0 * 256.0, 0.5);
  const Marked again = Down(256, 128, 0, 250, 1024, 256);
  EXPECT_EQ(again.count, marked.count);
}

// The polygon clip alone, against the plane z = 0 keeping z > 0.
TEST(MarkClip, KeepsTheFrontWithAHalfUnitBand) {
  struct Case {
    const char* name;
    std::vector<Point> in;
    std::vector<Point> out;
  };
  const Case cases[] = {
      {"all in front is copied",
       {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}},
       {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}}},
      {"all behind", {{0, 0, -1}, {1, 0, -1}, {0, 1, -2}}, {}},
      {"wholly on the plane", {{0, 0, 0}, {1, 0, 0.4f}, {0, 1, -0.4f}}, {}},
      {"0.5 in front counts as on", {{0, 0, 0.5f}, {4, 0, -2}, {0, 4, -2}}, {}},
      {"on and front kept", {{0, 0, 0}, {4, 0, 0}, {0, 4, 4}}, {{0, 0, 0}, {4, 0, 0}, {0, 4, 4}}},
      {"straddling",
       {{0, 0, -2}, {4, 0, 2}, {4, 4, 2}, {0, 4, -2}},
       {{2, 0, 0}, {4, 0, 2}, {4, 4, 2}, {2, 4, 0}}},
      {"on point between front and back",
       {{0, 0, 0}, {4, 0, 4}, {0, 4, -4}},
       {{0, 0, 0}, {4, 0, 4}, {2, 2, 0}}},
  };
  const vec3_t up = {0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vec3_t out[kMaxMarkPolygon];
    int count = -1;
    R_ClipPolygonToPlane(int(c.in.size()), reinterpret_cast<const vec3_t*>(c.in.data()), count, out,
                         up, 0);
    ASSERT_EQ(count, int(c.out.size()));
    for (int i = 0; i < count; ++i) {
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(out[i][k], c.out[std::size_t(i)][std::size_t(k)], 1e-5f);
    }
  }
}

TEST(MarkClip, RefusesWhatWouldNotFitItsBuffers) {
  const vec3_t up = {0, 0, 1};
  vec3_t out[kMaxMarkPolygon];
  int count = -1;
  // 62 points in front: refused on input.
  std::vector<Point> many(62, Point{0, 0, 1});
  R_ClipPolygonToPlane(62, reinterpret_cast<const vec3_t*>(many.data()), count, out, up, 0);
  EXPECT_EQ(count, 0);
  many.resize(61);
  R_ClipPolygonToPlane(61, reinterpret_cast<const vec3_t*>(many.data()), count, out, up, 0);
  EXPECT_EQ(count, 61);
  // A zigzag of 60 points crossing the plane at every edge would need 90.
  std::vector<Point> zigzag;
  for (int i = 0; i < 60; ++i) zigzag.push_back({float(i), 0, i % 2 == 0 ? 1.0f : -1.0f});
  count = -1;
  R_ClipPolygonToPlane(60, reinterpret_cast<const vec3_t*>(zigzag.data()), count, out, up, 0);
  EXPECT_EQ(count, 0);
}

// A fragment too large for the points left is skipped; a smaller one after it still fits.
TEST(MarkClip, SkipsAFragmentThatOverflowsAndStoresALaterSmallerOne) {
  // Three planes cut the corners of a large triangle into a hexagon; a small one stays whole.
  const vec3_t normals[3] = {{1, 0, 0}, {-1, 0, 0}, {0, -1, 0}};
  const float dists[3] = {2, -10, -6};
  const vec3_t large[3] = {{0, 0, 0}, {12, 0, 0}, {6, 10, 0}};
  const vec3_t small[3] = {{4, 1, 0}, {6, 1, 0}, {4, 3, 0}};
  vec3_t points[5];
  markFragmentSpan_t fragments[2] = {{-1, -1}, {-1, -1}};
  int used = 0, stored = 0;
  R_ClipMarkTriangle(large, 3, normals, dists, 5, points, fragments, used, stored);
  EXPECT_EQ(stored, 0);
  EXPECT_EQ(used, 0);
  R_ClipMarkTriangle(small, 3, normals, dists, 5, points, fragments, used, stored);
  ASSERT_EQ(stored, 1);
  EXPECT_EQ(used, 3);
  EXPECT_EQ(fragments[0].firstPoint, 0);
  EXPECT_EQ(fragments[0].pointCount, 3);
  EXPECT_EQ(fragments[1].firstPoint, -1);
}

}  // namespace
