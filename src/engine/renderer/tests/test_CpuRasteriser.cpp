// The CPU pictures the GL tests compare with: where a view puts an entity's triangles, which one
// is in front, what the near plane cuts and which pixels count as edges.
#include <gtest/gtest.h>

#include "engine/renderer/tests/CpuRasteriser.h"

namespace {

using TestSupport::ClipFromEntity;
using TestSupport::CpuRasteriser;
using TestSupport::RgbImage;

constexpr std::uint32_t kBackground = 0x102030;

// 320 × 240 pixels looking along +x: 160 pixels per unit at distance 1.
refdef_t View() {
  refdef_t view{};
  view.width = 320;
  view.height = 240;
  view.fovX = 90;
  view.fovY = 73.739795f;
  for (int i = 0; i < 3; ++i) view.viewAxis[i][i] = 1;
  return view;
}

// A quad facing the view at distance depth over the pixels [left, right) × [top, bottom), in the
// entity's space of an entity at the origin without rotation.
struct Quad {
  float positions[4][3];
  int indexes[6] = {0, 1, 2, 0, 2, 3};
  Quad(float depth, int left, int top, int right, int bottom) {
    auto y = [&](int px) { return (160.0f - float(px)) / 160.0f * depth; };
    auto z = [&](int py) { return (120.0f - float(py)) / 160.0f * depth; };
    const float corners[4][2] = {
        {y(left), z(top)}, {y(right), z(top)}, {y(right), z(bottom)}, {y(left), z(bottom)}};
    for (int i = 0; i < 4; ++i) {
      positions[i][0] = depth;
      positions[i][1] = corners[i][0];
      positions[i][2] = corners[i][1];
    }
  }
};

uint32_t Pixel(const RgbImage& image, int x, int y) {
  const std::uint8_t* p = image.At(x, y);
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

const float kOrigin[3] = {0, 0, 0};
const float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(CpuRasteriser, CoversTheViewsPixelsNearestInFront) {
  const refdef_t view = View();
  float clip[16];
  ClipFromEntity(view, kOrigin, kIdentity, clip);
  const Quad far(4, 40, 30, 200, 150), near(2, 100, 90, 280, 210);
  // Drawn in either order, the nearer quad covers the overlap.
  for (bool nearFirst : {false, true}) {
    SCOPED_TRACE(nearFirst);
    CpuRasteriser raster(320, 240, kBackground);
    const Quad* order[2] = {&far, &near};
    if (nearFirst) std::swap(order[0], order[1]);
    for (const Quad* q : order) {
      raster.Draw(clip, &q->positions[0][0], q->indexes, 2, q == &near ? 0x00ff00 : 0xff0000);
    }
    const RgbImage& image = raster.Image();
    EXPECT_EQ(Pixel(image, 60, 50), 0xff0000u);
    EXPECT_EQ(Pixel(image, 150, 120), 0x00ff00u);
    EXPECT_EQ(Pixel(image, 250, 200), 0x00ff00u);
    EXPECT_EQ(Pixel(image, 20, 20), kBackground);
    EXPECT_EQ(Pixel(image, 300, 60), kBackground);
    // The corners' pixels lie on edges, those a few pixels inside (and off the diagonal) do not.
    EXPECT_TRUE(raster.OnEdge(40, 30));
    EXPECT_TRUE(raster.OnEdge(279, 209));
    EXPECT_FALSE(raster.OnEdge(60, 33));
    EXPECT_FALSE(raster.OnEdge(20, 20));
  }
}

TEST(CpuRasteriser, PlacesAnEntityByItsOriginAndAxis) {
  // The entity turned a quarter about z and moved: its +y points away from the view.
  const float origin[3] = {3, 0.5f, 0};
  const float axis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  float clip[16];
  ClipFromEntity(View(), origin, axis, clip);
  // 1 unit along the entity's y: 2 units ahead of the view.
  const float positions[3][3] = {{-0.25f, 1, -0.25f}, {0.75f, 1, -0.25f}, {0.25f, 1, 0.5f}};
  const int indexes[3] = {0, 1, 2};
  CpuRasteriser raster(320, 240, kBackground);
  raster.Draw(clip, &positions[0][0], indexes, 1, 0x0000ff);
  // In the world (2, 0.25, -0.25), (2, 1.25, -0.25) and (2, 0.75, 0.5): the window's
  // (140, 140), (60, 140) and (100, 80).
  EXPECT_EQ(Pixel(raster.Image(), 100, 125), 0x0000ffu);
  EXPECT_EQ(Pixel(raster.Image(), 130, 100), kBackground);
  EXPECT_EQ(Pixel(raster.Image(), 200, 120), kBackground);
}

TEST(CpuRasteriser, CutsTrianglesAtTheNearPlaneAndDrawsIntoTheViewport) {
  refdef_t view = View();
  view.x = 100;
  view.y = 50;
  view.width = 160;
  view.height = 120;
  float clip[16];
  ClipFromEntity(view, kOrigin, kIdentity, clip);
  // A floor from behind the eye to far ahead, one unit below it.
  const float positions[4][3] = {{-10, -4, -1}, {-10, 4, -1}, {40, 4, -1}, {40, -4, -1}};
  const int indexes[6] = {0, 1, 2, 0, 2, 3};
  CpuRasteriser raster(320, 240, kBackground);
  raster.SetViewport(view);
  raster.Draw(clip, &positions[0][0], indexes, 2, 0xffffff);
  const RgbImage& image = raster.Image();
  EXPECT_EQ(Pixel(image, 180, 165), 0xffffffu);    // the viewport's bottom row: the floor below
  EXPECT_EQ(Pixel(image, 180, 60), kBackground);   // above the horizon
  EXPECT_EQ(Pixel(image, 180, 200), kBackground);  // outside the viewport
  EXPECT_EQ(Pixel(image, 50, 165), kBackground);
}

TEST(CpuRasteriser, TheExpectedPictureTakesTheEdgesFromTheOneUnderTest) {
  float clip[16];
  ClipFromEntity(View(), kOrigin, kIdentity, clip);
  const Quad quad(2, 80, 60, 240, 180);
  CpuRasteriser raster(320, 240, kBackground);
  raster.Draw(clip, &quad.positions[0][0], quad.indexes, 2, 0xffffff);
  RgbImage actual = raster.Image();
  actual.Fill(80, 60, 1, 120, 0xff00ff);  // a driver's other rounding of the left edge
  const RgbImage expected = raster.ExpectedOf(actual);
  EXPECT_TRUE(TestSupport::ImagesMatch(actual, expected, {2, 0}, testing::TempDir(), "edges"));
  actual.Fill(150, 120, 1, 1, 0xff00ff);  // a wrong pixel inside
  EXPECT_FALSE(TestSupport::ImagesMatch(actual, raster.ExpectedOf(actual), {2, 0},
                                        testing::TempDir(), "inside"));
}

}  // namespace
