/*
 * Checks the lookup tables that R_BuildTables fills and the handover of the bot debug stream. The
 * waveform tables have 1024 entries for one period, and the noise tables must come out equal at
 * every build.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/renderer/Renderer.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

TEST(RendererTables, WaveformsOverOnePeriod) {
  R_BuildTables();
  const RendererGlobals& g = rendererGlobals;
  EXPECT_FLOAT_EQ(g.sinTable[0], 0.0f);
  EXPECT_NEAR(g.sinTable[1023], 0.0f, 1e-5);
  // The sine steps by 360 / 1023 degrees, so entry 1023 closes the circle and entry 256 lies just
  // past 90 degrees. The other waveforms step by 1/1024.
  EXPECT_NEAR(g.sinTable[256], std::sin(256 * 360.0 / 1023 * M_PI / 180), 1e-6);
  EXPECT_EQ(g.squareTable[511], 1.0f);
  EXPECT_EQ(g.squareTable[512], -1.0f);
  EXPECT_EQ(g.triangleTable[0], 0.0f);
  EXPECT_EQ(g.triangleTable[128], 0.5f);
  EXPECT_EQ(g.triangleTable[256], 1.0f);
  EXPECT_EQ(g.triangleTable[384], 0.5f);
  EXPECT_EQ(g.triangleTable[640], -0.5f);
  EXPECT_EQ(g.triangleTable[768], -1.0f);
  EXPECT_EQ(g.sawToothTable[512], 0.5f);
  EXPECT_EQ(g.inverseSawToothTable[0], 1.0f);
  // 1 - 1023/1024: the falling ramp ends one step above zero.
  EXPECT_EQ(g.inverseSawToothTable[1023], 1.0f / 1024.0f);
  EXPECT_EQ(sqrtTable[0], 0.0f);
  EXPECT_EQ(sqrtTable[255], 1.0f);
  EXPECT_FLOAT_EQ(sqrtTable[64], std::sqrt(64.0f / 255.0f));
}

TEST(RendererTables, NoiseIsTheSameAtEveryStart) {
  R_BuildTables();
  auto firstNoise = noiseTable;
  auto firstPerm = noisePerm;
  // Moves the C random generator on, so the second build can only match if it seeds the generator
  // itself.
  std::rand();
  R_BuildTables();
  EXPECT_EQ(noiseTable, firstNoise);
  EXPECT_EQ(noisePerm, firstPerm);
  bool spread = false;
  for (int i = 0; i < kNoiseSize; ++i) {
    EXPECT_GE(noiseTable[std::size_t(i)], -1.0f);
    EXPECT_LT(noiseTable[std::size_t(i)], 1.0f);
    // rand() * 255 overflows an int: a wrong computation gives negative or huge values.
    EXPECT_GE(noisePerm[std::size_t(i)], 0);
    EXPECT_LE(noisePerm[std::size_t(i)], 254);
    // At least one entry must lie in the upper half, which a table of zeros would fail.
    spread |= noisePerm[std::size_t(i)] > 128;
  }
  EXPECT_TRUE(spread);
}

TEST(BotDebugDraw, TheStreamIsTakenOver) {
  std::vector<uint8_t> bytes{1, 2, 3};
  GetRefAPI()->SetBotDebugDrawStream(bytes);
  EXPECT_TRUE(bytes.empty());
  EXPECT_EQ(botDebugDrawStream, (std::vector<uint8_t>{1, 2, 3}));
  // A larger second stream must replace the first, not be appended to it.
  std::vector<uint8_t> next(1000, 7);
  GetRefAPI()->SetBotDebugDrawStream(next);
  EXPECT_TRUE(next.empty());
  EXPECT_EQ(botDebugDrawStream.size(), 1000u);
}

}  // namespace
