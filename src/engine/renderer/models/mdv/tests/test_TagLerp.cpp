#include <gtest/gtest.h>

#include <cmath>

#include "engine/renderer/models/mdv/TagLerp.h"

namespace {

// The engine's normalisation is good to about 1e-5.
TEST(TagLerp, BlendsByThePreviousFramesWeightAndNormalisesTheAxes) {
  // The start frame turned a quarter about z from the end frame.
  const md3Tag_t start = {{0, 0, 16}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  const md3Tag_t end = {{0, 0, 24}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  md3Tag_t out;
  R_LerpTag(start, end, 0, out);
  EXPECT_FLOAT_EQ(out.origin[2], 24);
  EXPECT_NEAR(out.axis[0][0], 1, 1e-5);
  R_LerpTag(start, end, 1, out);
  EXPECT_FLOAT_EQ(out.origin[2], 16);
  EXPECT_NEAR(out.axis[0][1], 1, 1e-5);
  R_LerpTag(start, end, 0.25f, out);
  EXPECT_FLOAT_EQ(out.origin[2], 22);
  const float length = std::hypot(0.75f, 0.25f);
  EXPECT_NEAR(out.axis[0][0], 0.75f / length, 1e-5);
  EXPECT_NEAR(out.axis[0][1], 0.25f / length, 1e-5);
  EXPECT_NEAR(out.axis[1][0], -0.25f / length, 1e-5);
  EXPECT_NEAR(out.axis[2][2], 1, 1e-5);
}

}  // namespace
