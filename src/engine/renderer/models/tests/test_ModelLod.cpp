#include <gtest/gtest.h>

#include "engine/renderer/models/ModelLod.h"

namespace {

TEST(ModelLod, PicksLevelsByProjectedSizeScaleAndBias) {
  struct Case {
    int numLods;
    float projected;
    float scale;
    int bias;
    int lod;
  };
  const Case cases[] = {
      {1, 0.01f, 5, 0, 0},    // one level: always 0
      {1, 0.01f, 5, 1, 0},    // a bias past the levels stops at the last
      {1, 0.01f, 5, -2, 0},   // and a negative one at 0
      {4, 0, 5, 0, 0},        // nothing projected: the most detailed
      {4, 0.01f, 5, 0, 3},    // f = 0.95: 3.8 truncated
      {4, 0.1f, 5, 0, 2},     // f = 0.5
      {4, 0.2f, 5, 0, 0},     // f = 0: the most detailed
      {4, 0.5f, 5, 0, 0},     // f below 0 becomes 0
      {4, 0.01f, 100, 0, 3},  // scale clamped to 20: f = 0.8, 3.2
      {4, 0.04f, 100, 0, 0},  // f = 0.2, 0.8 truncated
      {4, 0.1f, 5, 1, 3},    {4, 0.1f, 5, 5, 3},   {4, 0.1f, 5, -1, 1},
      {4, 0.1f, 5, -9, 0},   {4, 0.01f, -1, 0, 3},  // a negative scale pushes f past 1: the last
                                                    // level
  };
  for (const Case& c : cases)
    EXPECT_EQ(R_LodFromProjectedSize(c.numLods, c.projected, c.scale, c.bias), c.lod)
        << c.numLods << " " << c.projected << " " << c.scale << " " << c.bias;
}

TEST(ModelLod, SizesOutOfRangeFramesByFrameZero) {
  EXPECT_EQ(R_LodSizingFrame(3, 4), 3);
  EXPECT_EQ(R_LodSizingFrame(4, 4), 0);
  EXPECT_EQ(R_LodSizingFrame(-1, 4), 0);
  EXPECT_EQ(R_LodSizingFrame(1 << 30, 4), 0);
}

}  // namespace
