/*
 * Checks how light grid samples are packed into bytes, how dark points are filled from their
 * neighbours and how a whole lump becomes the world's grid. A point takes four bytes in each of
 * two arrays: colour with the ambient share, and direction. The load tests derive the expected
 * number of points from the model's bounds and the grid size, so the lump has to match those.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/LightGrid.h"
#include "engine/renderer/world/tests/WorldStart.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes 0 to 3 receive colour and ambient share, bytes 4 to 7 the direction, as in a grid of one
// point.
Bytes Packed(const float ambient[3], const float directed[3], const float direction[3]) {
  Bytes data(8);
  R_PackLightGridPoint(ambient, directed, direction, data.data(), data.data() + 4);
  return data;
}

TEST(LightGrid, PointsPackToTheMeanColourTheAmbientShareAndTheBiasedDirection) {
  const float red[3] = {1, 0, 0}, black[3] = {0, 0, 0}, up[3] = {0, 0, 1};
  // Ambient 1 and directed 0 average to 0.5, stored as 128, with an ambient share of 255.
  // Direction components are stored around 128: 0 gives 128, 1 gives 255 and -1 gives 1. Without
  // any light the share is 0.
  EXPECT_EQ(Packed(red, black, up), (Bytes{128, 0, 0, 255, 128, 128, 255, 0}));
  EXPECT_EQ(Packed(black, black, up), (Bytes{0, 0, 0, 0, 128, 128, 255, 0}));
  const float down[3] = {0, 0, -1};
  EXPECT_EQ(Packed(black, red, down), (Bytes{128, 0, 0, 0, 128, 128, 1, 0}));
}

TEST(LightGrid, DarkPointsTakeTheirLitNeighboursLight) {
  const int bounds[3] = {3, 1, 1};
  // Lit, dark, lit: the middle gets the mean of both; a lone dark grid stays dark.
  Bytes data1 = {100, 0, 0, 255, 0, 0, 0, 0, 50, 0, 0, 255};
  Bytes data2 = {128, 128, 255, 0, 0, 0, 0, 0, 128, 128, 255, 0};
  R_FillDarkLightGridPoints(data1.data(), data2.data(), bounds);
  // The mean of 100 and 50.
  EXPECT_EQ(data1[4], 75);
  EXPECT_EQ(data1[7], 255);
  EXPECT_EQ(data2[6], 255);

  const int one[3] = {1, 1, 1};
  Bytes dark1(4, 0), dark2(4, 0);
  R_FillDarkLightGridPoints(dark1.data(), dark2.data(), one);
  EXPECT_EQ(dark1, Bytes(4, 0));
}

class LightGridLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    WorldTest::StartRenderer();
    // The sweeps before log the same warning often enough to have it suppressed.
    suppressing = Log::Suppression().enabled;
    Log::Suppression().enabled = false;
    world.numModels = 1;
    world.models = &model;
    for (int k = 0; k < 3; ++k) {
      model.bounds[0][k] = 0;
      model.bounds[1][k] = 256;
    }
    // Over 256 units these steps give 256 / 64 + 1 = 5, 3 and 2 points, 30 in all, since both ends
    // of an axis carry a point.
    world.lightGridSize[0] = 64;
    world.lightGridSize[1] = 128;
    world.lightGridSize[2] = 256;
  }
  world_t world{};
  bspModel_t model{};
  void TearDown() override { Log::Suppression().enabled = suppressing; }
  bool suppressing = true;
  TestSupport::CaptureTarget log;
};

TEST_F(LightGridLoad, TheGridCoversTheWorldsBounds) {
  // 5 x 3 x 2 points, lit by ambient grey straight down the z axis.
  std::string lump;
  for (int i = 0; i < 5 * 3 * 2; ++i)
    lump += std::string{char(40), char(40), char(40), 0, 0, 0, 0, 0};
  R_LoadLightGrid(world, lump, WorldLoadSettings{});
  EXPECT_EQ(world.lightGridBounds[0], 5);
  EXPECT_EQ(world.lightGridBounds[1], 3);
  EXPECT_EQ(world.lightGridBounds[2], 2);
  EXPECT_EQ(world.numLightGridPoints, 30);
  EXPECT_FLOAT_EQ(world.lightGridOrigin[0], 0);
  // Half a step of 64 before the first point, so that texel centres fall on the grid points.
  EXPECT_FLOAT_EQ(world.lightGridGLOrigin[0], -32);
  EXPECT_EQ(world.lightGridData1[3], 255);
  EXPECT_EQ(world.lightGridData2 - world.lightGridData1, 4 * 30);
  EXPECT_FALSE(log.Contains("mismatch"));
}

TEST_F(LightGridLoad, AGridThatDoesNotFitGetsTheDefaultPointingUp) {
  // No data at all, and one point fewer than the 30 needed.
  for (const std::string& lump : {std::string(), std::string(8 * 29, '\1')}) {
    log.Clear();
    R_LoadLightGrid(world, lump, WorldLoadSettings{});
    EXPECT_TRUE(log.Contains("light grid mismatch, default light grid used"));
    ASSERT_EQ(world.numLightGridPoints, 1);
    // With one point the second array starts right after the first four bytes, so eight bytes show
    // both.
    EXPECT_EQ(Bytes(world.lightGridData1, world.lightGridData1 + 8),
              (Bytes{64, 64, 64, 128, 128, 128, 255, 0}));
  }
  // Bounds whose point count would overflow 32 bits, or give no point at all.
  for (float max : {1e30f, -1e30f}) {
    SCOPED_TRACE(max);
    log.Clear();
    for (int k = 0; k < 3; ++k) model.bounds[1][k] = max;
    // Eight bytes would fit a grid of one point, yet these bounds must still lead to the default.
    R_LoadLightGrid(world, std::string(8, '\1'), WorldLoadSettings{});
    EXPECT_TRUE(log.Contains("light grid mismatch"));
    EXPECT_EQ(world.numLightGridPoints, 1);
  }
}

}  // namespace
