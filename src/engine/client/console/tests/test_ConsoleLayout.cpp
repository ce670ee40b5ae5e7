/*
 * Checks the console's geometry as a pure calculation: one table of screen sizes and settings goes
 * through Con_ComputeLayout, and every field of the result is compared. In the expected heights,
 * whole text rows are fitted into the requested share of the screen and the paddings are added.
 * Two of those rows are not scrollback, so visibleLines is the row count less 2.
 */
#include <gtest/gtest.h>

#include "engine/client/console/ConsoleLayout.h"

namespace {

TEST(ConsoleLayout, OverScreenSizesAndSettings) {
  struct Case {
    const char* name;
    ConsoleLayoutInput in;
    ConsoleLayout out;
  };
  // Animation type 1 slides by scaling the height, 2 fades by setting the alpha, and 3 does both.
  auto input = [](int w, int h, float margin, int percent, int type, float fraction) {
    ConsoleLayoutInput in;
    in.screenWidth = w;
    in.screenHeight = h;
    in.margin = margin;
    in.borderWidth = 1;
    in.heightPercent = percent;
    in.animationType = type;
    in.fraction = fraction;
    in.lineHeight = 16;
    return in;
  };
  ConsoleLayoutInput font = input(640, 480, 10, 55, 2, 1);
  font.lineHeight = 20;
  font.descent = 4;
  ConsoleLayoutInput padded = input(640, 480, 10, 55, 2, 1);
  padded.horizontalPadding = 5;
  ConsoleLayoutInput noBorder = input(640, 480, 10, 55, 2, 1);
  noBorder.borderWidth = -4;
  // For the defaults, 55 percent of 480 - 20 is 253; less 6 of padding that holds 15 rows of 16,
  // so the height is 15 * 16 + 6 = 246 with 13 visible lines. Half slid, 123 pixels hold 7 whole
  // rows, leaving 5. Shut, no row fits and the count goes down to -2, so users of it must accept
  // negative values. The font case also adds its descent: 12 * 20 + 6 + 4 = 250.
  const Case cases[] = {
      {"defaults at 640x480", input(640, 480, 10, 55, 2, 1), {10, 10, 1, 1, 3, 3, 3, 246, 13, 1}},
      {"half faded", input(640, 480, 10, 55, 2, 0.5f), {10, 10, 1, 1, 3, 3, 3, 246, 13, 0.5f}},
      {"1920x1080", input(1920, 1080, 10, 55, 2, 1), {30, 22, 1, 1, 6, 6, 9, 556, 32, 1}},
      {"no margin: full width", input(640, 480, 0, 55, 2, 1), {0, 0, 1, 0, 0, 3, 0, 259, 14, 1}},
      {"negative margin: sides only",
       input(640, 480, -10, 55, 2, 1),
       {10, 0, 1, 0, 0, 3, 3, 259, 14, 1}},
      {"half slid", input(640, 480, 10, 55, 1, 0.5f), {10, 10, 1, 1, 3, 3, 3, 123, 5, 1}},
      {"slid and faded shut", input(640, 480, 10, 55, 3, 0), {10, 10, 1, 1, 3, 3, 3, 0, -2, 0}},
      {"at least three lines", input(640, 480, 10, 1, 2, 1), {10, 10, 1, 1, 3, 3, 3, 54, 1, 1}},
      {"full height", input(640, 480, 10, 100, 2, 1), {10, 10, 1, 1, 3, 3, 3, 454, 26, 1}},
      {"console font", font, {10, 10, 1, 1, 3, 3, 3, 250, 10, 1}},
      {"padding set", padded, {10, 10, 1, 1, 3, 3, 5, 246, 13, 1}},
      {"negative border", noBorder, {10, 10, 0, 0, 3, 3, 3, 246, 13, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConsoleLayout l = Con_ComputeLayout(c.in);
    EXPECT_EQ(l.horizontalMargin, c.out.horizontalMargin);
    EXPECT_EQ(l.verticalMargin, c.out.verticalMargin);
    EXPECT_EQ(l.borderWidth, c.out.borderWidth);
    EXPECT_EQ(l.sideBorder, c.out.sideBorder);
    EXPECT_EQ(l.verticalPadding, c.out.verticalPadding);
    EXPECT_EQ(l.lowerPadding, c.out.lowerPadding);
    EXPECT_EQ(l.horizontalPadding, c.out.horizontalPadding);
    EXPECT_EQ(l.height, c.out.height);
    EXPECT_EQ(l.visibleLines, c.out.visibleLines);
    EXPECT_FLOAT_EQ(l.alpha, c.out.alpha);
  }
}

}  // namespace
