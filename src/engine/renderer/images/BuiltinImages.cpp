/*
 * Computes the pixels of the renderer's own textures on the CPU, passes them to the image creators
 * and keeps the resulting pointers in rendererGlobals. Pixels are four bytes in RGBA order, row
 * after row without padding; flat colours come from Filled, and the ramp, noise, fog and grading
 * values from loops. Create2D and Solid wrap the 2D path, with BuiltinParams supplying flags,
 * filter and wrap. The pixel buffers are local to the function that fills them and are gone once
 * it returns.
 */
#include "engine/renderer/images/BuiltinImages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/TempBuffer.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr int kDefaultSize = 128;
constexpr std::uint8_t kDefaultGrey = 32;
constexpr int kSolidSize = 8;
constexpr int kRampSize = 128;
constexpr int kFogWidth = 256;
constexpr int kFogHeight = 32;
constexpr int kCubeFaceSize = 32;
constexpr int kCubeFaces = 6;
constexpr int kGradeSize = 16;
constexpr int kGradeTables = 4;

using Rgba = std::array<std::uint8_t, 4>;

constexpr FilterType kDefault = FilterType::DEFAULT, kLinear = FilterType::LINEAR;
constexpr WrapType kRepeat = WrapType::REPEAT, kClamp = WrapType::CLAMP,
                   kEdgeClamp = WrapType::EDGE_CLAMP;

std::vector<std::uint8_t> Filled(int width, int height, Rgba color) {
  std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    std::copy(color.begin(), color.end(), &pixels[i]);
  return pixels;
}

image_t* Create2D(const char* name, int width, int height, const std::vector<std::uint8_t>& pixels,
                  const imageParams_t& params) {
  const std::uint8_t* levels[] = {pixels.data()};
  return R_CreateImage(name, levels, width, height, 1, params);
}

// The flags argument replaces the default instead of adding to it, so a caller that wants another
// flag must repeat NoPicmip, as _flat does.
image_t* Solid(const char* name, Rgba color, int flags = ImageFlags::NoPicmip) {
  return Create2D(name, kSolidSize, kSolidSize, Filled(kSolidSize, kSolidSize, color),
                  BuiltinParams(flags, kLinear, kRepeat));
}

// Grey with a one-texel white border.
void CreateDefaultImage() {
  std::vector<std::uint8_t> pixels = Filled(kDefaultSize, kDefaultSize, {255, 255, 255, 255});
  // Rows and columns 1 to 126 are overwritten, 126 × 4 = 504 bytes a row. The fill works on bytes,
  // so alpha becomes 32 there as well as the colours.
  for (int y = 1; y < kDefaultSize - 1; ++y) {
    std::fill_n(&pixels[(std::size_t(y) * kDefaultSize + 1) * 4], (kDefaultSize - 2) * 4,
                kDefaultGrey);
  }
  rendererGlobals.defaultImage = Create2D("_default", kDefaultSize, kDefaultSize, pixels,
                                          BuiltinParams(ImageFlags::NoPicmip, kDefault, kRepeat));
}

void CreateQuadraticImage() {
  std::vector<std::uint8_t> pixels(std::size_t(kRampSize) * kRampSize * 4);
  for (int x = 0; x < kRampSize; ++x) {
    // Distance of the texel centre from the middle: 0.0078125 at x = 63 and 64, 0.9921875 at both
    // ends. The polynomial below gives 255 in the middle, 67 at x = 32 and 0 at the ends. It
    // depends on x alone, so a whole column shares one value.
    const double v = std::abs((x + 0.5) / (kRampSize / 2) - 1);
    const int value = std::clamp(int((1 + (v - 2.0078125) * (v - 0.0078125)) * 255), 0, 255);
    for (int y = 0; y < kRampSize; ++y) {
      std::fill_n(&pixels[(std::size_t(y) * kRampSize + std::size_t(x)) * 4], 4,
                  std::uint8_t(value));
    }
  }
  rendererGlobals.quadraticImage = Create2D("_quadratic", kRampSize, kRampSize, pixels,
                                            BuiltinParams(ImageFlags::NoPicmip, kLinear, kClamp));
}

void CreateRandomNormalsImage() {
  std::vector<std::uint8_t> pixels(std::size_t(kRampSize) * kRampSize * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    // One random number from 0 to 1 sets both the angle and z. Cosine and sine already give x and
    // y a length of 1, so the divisor cannot come near zero. The bytes stay within 1 to 255: e = 0
    // gives (1, 0, 0), stored as 255, 128, 128.
    const float e = float(std::rand() & 0x7fff) / 32767.0f;
    float n[3] = {std::cos(2 * std::numbers::pi_v<float> * e),
                  std::sin(2 * std::numbers::pi_v<float> * e), e};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int c = 0; c < 3; ++c)
      pixels[i + std::size_t(c)] = std::uint8_t(128 + 127 * n[c] / length);
    pixels[i + 3] = 255;
  }
  rendererGlobals.randomNormalsImage =
      Create2D("_randomNormals", kRampSize, kRampSize, pixels,
               BuiltinParams(ImageFlags::NoPicmip, kDefault, kRepeat));
}

// Row 0 is transparent, rows 1 to 30 scale the distance by a factor rising from about 0.017 to
// 0.983, and row 31 uses it unscaled. The distance is column / 256, then times 8 and capped at 1,
// so row 31 saturates from column 32. Column 16 there gives 0.5 and table index 127; the cap keeps
// the index within 0 to 255.
std::uint8_t FogAlpha(int row, int column) {
  const float t = (float(row) + 0.5f) / kFogHeight, s = (float(column) + 0.5f) / kFogWidth;
  if (t < 1.0f / 32 || s < 1.0f / 512) return 0;
  float d = s - 1.0f / 512;
  if (t < 31.0f / 32) d *= (t - 1.0f / 32) * 1.0666667f;
  d = std::min(d * 8, 1.0f);
  return std::uint8_t(255 * sqrtTable[std::size_t(d * 255)]);
}

void CreateFogImage() {
  std::vector<std::uint8_t> pixels = Filled(kFogWidth, kFogHeight, {255, 255, 255, 0});
  for (int row = 0; row < kFogHeight; ++row) {
    for (int column = 0; column < kFogWidth; ++column) {
      pixels[(std::size_t(row) * kFogWidth + std::size_t(column)) * 4 + 3] = FogAlpha(row, column);
    }
  }
  rendererGlobals.fogImage = Create2D("_fog", kFogWidth, kFogHeight, pixels,
                                      BuiltinParams(ImageFlags::NoPicmip, kDefault, kClamp));
}

void CreateCubes() {
  const imageParams_t params = BuiltinParams(ImageFlags::NoPicmip, kLinear, kEdgeClamp);
  // One buffer serves all six black faces.
  const std::vector<std::uint8_t> black = Filled(kCubeFaceSize, kCubeFaceSize, {0, 0, 0, 255});
  const std::uint8_t* blackFaces[kCubeFaces];
  std::fill_n(blackFaces, kCubeFaces, black.data());
  rendererGlobals.blackCubeImage =
      R_CreateCubeImage("_blackCube", blackFaces, kCubeFaceSize, kCubeFaceSize, params);

  const std::size_t faceBytes = std::size_t(kCubeFaceSize) * kCubeFaceSize * 4;
  TempBuffer white(faceBytes * kCubeFaces);
  std::fill_n(white.Data(), faceBytes * kCubeFaces, std::uint8_t(255));
  const std::uint8_t* whiteFaces[kCubeFaces];
  // Faces lie one after another, 32 × 32 × 4 = 4096 bytes apart, so the sixth starts at 20480.
  for (int face = 0; face < kCubeFaces; ++face) whiteFaces[face] = white.Data() + face * faceBytes;
  rendererGlobals.whiteCubeImage =
      R_CreateCubeImage("_whiteCube", whiteFaces, kCubeFaceSize, kCubeFaceSize, params);
}

// Four identity tables of 16 slices each, x fastest.
void CreateColorGradeImage() {
  constexpr int depth = kGradeSize * kGradeTables;
  TempBuffer table(std::size_t(kGradeSize) * kGradeSize * depth * 4);
  std::uint8_t* texel = table.Data();
  for (int z = 0; z < depth; ++z) {
    for (int y = 0; y < kGradeSize; ++y) {
      for (int x = 0; x < kGradeSize; ++x, texel += 4) {
        // The factor 17 spreads 0 to 15 over 0 to 255 exactly, as 15 × 17 = 255. Blue restarts
        // with each table: slice 15 gives 255, slice 16 gives 0 again.
        texel[0] = std::uint8_t(17 * x);
        texel[1] = std::uint8_t(17 * y);
        texel[2] = std::uint8_t(17 * (z % kGradeSize));
        texel[3] = 255;
      }
    }
  }
  rendererGlobals.colorGradeImage =
      R_Create3DImage("_colorGrade", table.Data(), kGradeSize, kGradeSize, depth,
                      BuiltinParams(ImageFlags::NoPicmip, kLinear, kEdgeClamp));
}

}  // namespace

imageParams_t BuiltinParams(int flags, FilterType filter, WrapType wrap) {
  imageParams_t params;
  params.flags = uint32_t(flags);
  params.filter = filter;
  params.wrapS = params.wrapT = wrap;
  return params;
}

void R_CreateBuiltinImages() {
  CreateDefaultImage();
  rendererGlobals.whiteImage = Solid("_white", {255, 255, 255, 255});
  rendererGlobals.blackImage = Solid("_black", {0, 0, 0, 0});
  rendererGlobals.redImage = Solid("_red", {255, 0, 0, 255});
  rendererGlobals.greenImage = Solid("_green", {0, 255, 0, 255});
  rendererGlobals.blueImage = Solid("_blue", {0, 0, 255, 255});
  // The normal (0, 0, 1) in bytes, with 128 standing for zero as in the random normals.
  rendererGlobals.flatImage =
      Solid("_flat", {128, 128, 255, 255}, ImageFlags::NoPicmip | ImageFlags::NormalMap);
  // One texel buffer serves every cinematic slot, while each slot gets its own creation call under
  // the same name.
  const std::vector<std::uint8_t> cinematic = Filled(1, 1, {128, 128, 255, 255});
  for (image_t*& image : rendererGlobals.cinematicImage) {
    image = Create2D("_cinematic", 1, 1, cinematic,
                     BuiltinParams(ImageFlags::NoPicmip, kLinear, kClamp));
  }
  CreateQuadraticImage();
  CreateRandomNormalsImage();
  CreateFogImage();
  rendererGlobals.noFalloffImage = Create2D(
      "_noFalloff", kSolidSize, kSolidSize, Filled(kSolidSize, kSolidSize, {255, 255, 255, 255}),
      BuiltinParams(ImageFlags::NoPicmip, kDefault, kEdgeClamp));
  R_CreateRenderTargetImages();
  CreateCubes();
  // Without colour grading colorGradeImage is not assigned, so its users must allow for that.
  if (glConfigExt.colorGrading) CreateColorGradeImage();
}

// Resets pointers and counts without a call to free textures. An image added to
// R_CreateBuiltinImages needs its pointer cleared here too, or it would dangle once the records
// are gone.
void R_ForgetBuiltinImages() {
  RendererGlobals& g = rendererGlobals;
  g.defaultImage = g.whiteImage = g.blackImage = g.redImage = g.greenImage = g.blueImage =
      g.flatImage = g.quadraticImage = g.randomNormalsImage = g.fogImage = g.noFalloffImage =
          g.blackCubeImage = g.whiteCubeImage = g.colorGradeImage = g.depthImage = nullptr;
  std::fill(std::begin(g.cinematicImage), std::end(g.cinematicImage), nullptr);
  g.depthImageLevels = 0;
  g.renderTargets = {};
}
