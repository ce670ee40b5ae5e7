// The mirrors and turns that bring six face files into the GL's face orientation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/renderer/images/pixels/CubeFaces.h"

namespace {

// Texel k holds k in its red byte.
std::vector<std::uint8_t> Numbered(int width, int height) {
  std::vector<std::uint8_t> rgba(std::size_t(width * height) * 4);
  for (int k = 0; k < width * height; ++k) rgba[std::size_t(k) * 4] = std::uint8_t(k);
  return rgba;
}

std::vector<int> Reds(const std::vector<std::uint8_t>& rgba) {
  std::vector<int> reds;
  for (std::size_t i = 0; i < rgba.size(); i += 4) reds.push_back(rgba[i]);
  return reds;
}

TEST(CubeFaces, MirrorsSwapColumnsOrRows) {
  std::vector<std::uint8_t> face = Numbered(3, 2);
  R_MirrorLeftRight(face.data(), 3, 2);
  EXPECT_EQ(Reds(face), (std::vector<int>{2, 1, 0, 5, 4, 3}));
  face = Numbered(3, 2);
  R_MirrorTopBottom(face.data(), 3, 2);
  EXPECT_EQ(Reds(face), (std::vector<int>{3, 4, 5, 0, 1, 2}));
}

TEST(CubeFaces, RotationsTurnBothWays) {
  const std::vector<std::uint8_t> face = Numbered(3, 3);
  std::vector<std::uint8_t> out(face.size());
  // 90: row r, column c from row c, column 2 − r.
  R_RotateFace(face.data(), out.data(), 3, 90);
  EXPECT_EQ(Reds(out), (std::vector<int>{2, 5, 8, 1, 4, 7, 0, 3, 6}));
  // Any other: from row 2 − c, column r.
  R_RotateFace(face.data(), out.data(), 3, -90);
  EXPECT_EQ(Reds(out), (std::vector<int>{6, 3, 0, 7, 4, 1, 8, 5, 2}));
}

}  // namespace
