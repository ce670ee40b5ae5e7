// Where the console sits on the screen: margins, border, paddings, height and visible lines, in
// pixels, from the screen size, the console cvars, the font's metrics and the open fraction.
#pragma once

struct ConsoleLayoutInput {
  int screenWidth = 0;
  int screenHeight = 0;
  float margin = 0;             // "con_margin", in 640x480 units
  int borderWidth = 0;          // "con_borderWidth"
  float horizontalPadding = 0;  // "con_horizontalPadding", in 640-wide units
  int heightPercent = 0;        // "con_height"
  int animationType = 0;        // "con_animationType"
  float fraction = 0;
  int lineHeight = 0;
  int descent = 0;
};

struct ConsoleLayout {
  int horizontalMargin = 0;
  int verticalMargin = 0;
  int borderWidth = 0;
  int sideBorder = 0;  // above, left and right of the background; 0 without a margin
  int verticalPadding = 0;
  int lowerPadding = 0;
  int horizontalPadding = 0;
  int height = 0;
  int visibleLines = 0;
  float alpha = 1;
};

// Bit 0 of "con_animationType": the height follows the fraction; bit 1: the alpha does.
constexpr int kAnimateSlide = 1;
constexpr int kAnimateFade = 2;

ConsoleLayout Con_ComputeLayout(const ConsoleLayoutInput& in);
