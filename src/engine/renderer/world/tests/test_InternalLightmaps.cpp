/*
 * Splits lumps of numbered pages and checks by those numbers which page ended up where, including
 * lumps with a tail, less than a page or too many pages.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/bsp/BspFormat.h"
#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/world/InternalLightmaps.h"

namespace {

// Pages whose texels all hold the page's number.
std::string Pages(int count) {
  // The number is stored in one byte, so page 256 would read as 0 again.
  std::string lump;
  for (int i = 0; i < count; ++i) lump += std::string(Bsp::kLightmapSize, char(i));
  return lump;
}

TEST(InternalLightmaps, PagesAreExpandedAndAloneGivenTwice) {
  // The four bytes of "tail" are no full page and are dropped. Index 3 is the alpha added when
  // three bytes a texel become four.
  const InternalLightmaps one = R_SplitInternalLightmaps(Pages(1) + "tail", false);
  ASSERT_EQ(one.lightmaps.size(), 2u);
  EXPECT_EQ(one.lightmaps[1], one.lightmaps[0]);
  EXPECT_EQ(one.lightmaps[0][3], 255);
  EXPECT_TRUE(
      R_SplitInternalLightmaps(std::string(Bsp::kLightmapSize - 1, '\0'), false).lightmaps.empty());
}

TEST(InternalLightmaps, WithDeluxeMappingOddPagesAreDeluxeMaps) {
  const InternalLightmaps maps = R_SplitInternalLightmaps(Pages(4), true);
  ASSERT_EQ(maps.lightmaps.size(), 2u);
  ASSERT_EQ(maps.deluxeMaps.size(), 2u);
  // Surfaces halve their lightmap numbers: lightmap 1 is page 2, its deluxe map page 3.
  EXPECT_EQ(maps.lightmaps[1][0], 2);
  EXPECT_EQ(maps.deluxeMaps[1][0], 3);
}

TEST(InternalLightmaps, AtMost256Pages) {
  TestSupport::CaptureTarget log;
  // Suppression could swallow a repeated warning, so it is off while the log is checked.
  const bool suppressing = Log::Suppression().enabled;
  Log::Suppression().enabled = false;
  EXPECT_EQ(R_SplitInternalLightmaps(Pages(257), false).lightmaps.size(), 256u);
  EXPECT_TRUE(log.Contains("number of lightmaps > MAX_LIGHTMAPS"));
  Log::Suppression().enabled = suppressing;
}

}  // namespace
