/*
 * Turns the screen size, console settings, font metrics and open fraction into one ConsoleLayout,
 * keeping no state. The steps build on each other: margins first, then the paddings that may be
 * shares of them, then the height, then the line count from the final height. Moving a step up
 * would make it read fields that still hold their defaults.
 */
#include "engine/client/console/ConsoleLayout.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kVirtualWidth = 640;
constexpr float kVirtualHeight = 480;
constexpr float kPaddingShare = 0.3f;
constexpr int kMinLowerPadding = 3;
constexpr int kMinTextLines = 3;
// Lines of the text area that the input line and the gap above it take.
constexpr int kReservedLines = 2;

}  // namespace

ConsoleLayout Con_ComputeLayout(const ConsoleLayoutInput& in) {
  ConsoleLayout out;
  const float xScale = static_cast<float>(in.screenWidth) / kVirtualWidth;
  const float yScale = static_cast<float>(in.screenHeight) / kVirtualHeight;
  // A negative margin keeps its size at the sides but gives no vertical margin and no side border:
  // -10 at 640x480 yields 10 and 0.
  out.horizontalMargin = static_cast<int>(xScale * std::fabs(in.margin));
  out.verticalMargin = in.margin > 0 ? static_cast<int>(yScale * in.margin) : 0;
  out.borderWidth = std::max(in.borderWidth, 0);
  out.sideBorder = in.margin > 0 ? out.borderWidth : 0;
  out.verticalPadding = static_cast<int>(std::floor(out.verticalMargin * kPaddingShare));
  out.lowerPadding = std::max(out.verticalPadding, kMinLowerPadding);
  out.horizontalPadding = static_cast<int>(in.horizontalPadding) != 0
                              ? static_cast<int>(xScale * in.horizontalPadding)
                              : static_cast<int>(std::floor(out.horizontalMargin * kPaddingShare));
  out.alpha = (in.animationType & kAnimateFade) != 0 ? in.fraction : 1;

  const int lineHeight = std::max(in.lineHeight, 1);
  const int paddings = out.verticalPadding + out.lowerPadding;
  // With 480 rows, no margin or border, 50 percent, descent 0, paddings 0 + 3 and line height 16,
  // this is 240. The rounding below takes away 237 % 16 = 13, which leaves 227, and visibleLines
  // becomes 224 / 16 - 2 = 12.
  int height = static_cast<int>(
      (in.screenHeight - out.borderWidth - out.sideBorder - 2 * out.verticalMargin) *
      in.heightPercent * 0.01);
  // Whole lines only; the remainder keeps the sign of the dividend.
  height -= (height - (in.descent + paddings)) % lineHeight;
  height = std::max(height, paddings + kMinTextLines * lineHeight);
  // Scaling comes after the rounding and the minimum, so a sliding console can be lower than both
  // allow and visibleLines can be negative: -2 at height 0.
  if ((in.animationType & kAnimateSlide) != 0) height = static_cast<int>(height * in.fraction);
  out.height = std::min(height, in.screenHeight);
  out.visibleLines = (out.height - paddings) / lineHeight - kReservedLines;
  return out;
}
