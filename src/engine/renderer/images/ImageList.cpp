// "listImages" [pattern]: one line per image with its uploaded size, layers, mipmapping, target,
// internal format and wraps, then the totals of texels, estimated memory and images.
#include "engine/renderer/images/ImageList.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// One row of the listing's format table: how an internal format is printed and what it adds to the
// memory estimate. With blocks set, bytes is multiplied by a count of 4 × 4 blocks, otherwise by a
// count of texels.
struct FormatLabel {
  GLenum internalFormat;
  const char* label;
  int bytes;  // per texel; per 4 × 4 block's texel count for the block formats
  bool blocks;
};

// FormatOf searches these rows by internal format. A format without a row is still listed, but as
// a hexadecimal number with a warning, and it adds nothing to the memory total, so a new upload
// format needs a row here.
constexpr FormatLabel kFormats[] = {
    {GL_RGBA, "RGBA", 4, false},
    {GL_RGB8, "RGB8", 3, false},
    {GL_RGBA8, "RGBA8", 4, false},
    {GL_RGB16, "RGB16", 6, false},
    {GL_RGBA16, "RGBA16", 8, false},
    {GL_RGB16F, "RGB16F", 6, false},
    {GL_RGB32F, "RGB32F", 12, false},
    {GL_RGBA16F, "RGBA16F", 8, false},
    {GL_RGBA32F, "RGBA32F", 16, false},
    {GL_RGBA32UI, "RGBA32UI", 16, false},
    {GL_ALPHA16F_ARB, "A16F", 2, false},
    {GL_ALPHA32F_ARB, "A32F", 4, false},
    {GL_R16F, "R16F", 2, false},
    {GL_R32F, "R32F", 4, false},
    {GL_LUMINANCE_ALPHA16F_ARB, "LA16F", 4, false},
    {GL_LUMINANCE_ALPHA32F_ARB, "LA32F", 8, false},
    {GL_RG16F, "RG16F", 4, false},
    {GL_RG32F, "RG32F", 8, false},
    {GL_COMPRESSED_RGBA, "RGBAC", 8, true},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, "DXT1", 8, true},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, "DXT1a", 8, true},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, "DXT3", 8, true},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, "DXT5", 8, true},
    {GL_COMPRESSED_RED_RGTC1, "RGTC1r", 8, true},
    {GL_COMPRESSED_SIGNED_RED_RGTC1, "RGTC1Sr", 8, true},
    {GL_COMPRESSED_RG_RGTC2, "RGTC2rg", 8, true},
    {GL_COMPRESSED_SIGNED_RG_RGTC2, "RGTC2Srg", 8, true},
    {GL_DEPTH_COMPONENT16, "D16", 2, false},
    {GL_DEPTH_COMPONENT24, "D24", 3, false},
    {GL_DEPTH_COMPONENT32, "D32", 4, false},
    {GL_DEPTH24_STENCIL8, "D24S8", 4, false},
};

struct TargetLabel {
  GLenum target;
  const char* label;
};
constexpr TargetLabel kTargets[] = {
    {GL_TEXTURE_2D, "2D"}, {GL_TEXTURE_3D, "3D"}, {GL_TEXTURE_CUBE_MAP, "CUBE"}};

// Indexed by the numeric value of WrapType, so the order here has to follow the order of the
// enumerators.
constexpr const char* kWrapLabels[kWrapTypes] = {"rept",  "clmp",  "eclmp",
                                                 "1clmp", "0clmp", "a0clmp"};

// Worked out at compile time, so a longer label in a table widens its column without any change to
// the listing code.
constexpr std::size_t kLongestLabel(auto getLabel, const auto& table) {
  std::size_t longest = 0;
  for (const auto& row : table) longest = std::max(longest, std::string_view(getLabel(row)).size());
  return longest;
}

// The widest of a fixed minimum, the heading and the longest value, so that neither a heading nor
// a known label pushes the next columns out of line.
constexpr int Width(int minimum, std::string_view heading, std::size_t longest) {
  return std::max({minimum, int(heading.size()), int(longest)});
}

constexpr int kNumWidth = Width(5, "num", 0);
constexpr int kWidthWidth = Width(5, "width", 0);
constexpr int kHeightWidth = Width(6, "height", 0);
constexpr int kLayersWidth = Width(6, "layers", 0);
// The values are "yes" and "no", so the longest takes 3 characters.
constexpr int kMipWidth = Width(3, "mm", 3);
constexpr int kTypeWidth =
    Width(4, "type", kLongestLabel([](const TargetLabel& t) { return t.label; }, kTargets));
constexpr int kFormatWidth =
    Width(8, "format", kLongestLabel([](const FormatLabel& f) { return f.label; }, kFormats));
// The 2 is for the axis prefix that WrapLabel puts in front: "t." and "a0clmp" together fill 8
// characters.
constexpr int kWrapWidth =
    Width(8, "wrap.t", 2 + kLongestLabel([](const char* label) { return label; }, kWrapLabels));

const FormatLabel* FormatOf(GLenum internalFormat) {
  for (const FormatLabel& format : kFormats) {
    if (format.internalFormat == internalFormat) return &format;
  }
  return nullptr;
}

// An unknown target gives a warning and its hexadecimal value instead of a label, so the image
// keeps its line in the listing.
std::string TypeLabel(const image_t& image) {
  for (const TargetLabel& target : kTargets) {
    if (target.target == image.glTarget) return target.label;
  }
  Log::Warn("Undocumented image type %i (%X) for image %s", int(image.glTarget), image.glTarget,
            image.name);
  return Str::Format("0x%4X", image.glTarget);
}

std::string WrapLabel(int wrap, char axis, const image_t& image) {
  // The range check keeps a wrap value outside the enumeration from indexing past the label table;
  // such a value is printed as a number after a warning.
  if (wrap >= 0 && wrap < kWrapTypes) return Str::Format("%c.%s", axis, kWrapLabels[wrap]);
  Log::Warn("Undocumented wrapType.%c %i for image %s", axis, wrap, image.name);
  return Str::Format("%c.%4i", axis, wrap);
}

// Sums texels or blocks over the mip chain, then multiplies by the bytes of one such unit. A
// mipmapped 4 × 4 RGBA8 image of one layer counts 16 + 4 + 1 = 21 texels, so 84 bytes; an 8 × 8
// DXT1 image counts 4 + 1 + 1 + 1 = 7 blocks, so 56 bytes.
std::uint64_t EstimatedBytes(const image_t& image, const FormatLabel& format) {
  std::uint64_t width = image.uploadedWidth, height = image.uploadedHeight,
                layers = image.layerCount;
  // Only the default filter uses mipmaps. The chain runs until the largest dimension is 1, which
  // is its bit width in levels: 256 gives 9. The 1 in the list keeps an image of size zero at one
  // level.
  const int levels = image.filter != FilterType::DEFAULT
                         ? 1
                         : std::bit_width(std::max({width, height, layers, std::uint64_t(1)}));
  std::uint64_t units = 0;
  for (int level = 0; level < levels; ++level) {
    // Partly covered blocks count in full: a width of 5 takes 2 blocks.
    units +=
        format.blocks ? ((width + 3) / 4) * ((height + 3) / 4) * layers : width * height * layers;
    // A side that has reached 1 stays there while the longer one goes on halving: 8 × 1, 4 × 1, 2
    // × 1, 1 × 1.
    width = std::max<std::uint64_t>(1, width / 2);
    height = std::max<std::uint64_t>(1, height / 2);
    layers = std::max<std::uint64_t>(1, layers / 2);
  }
  return units * std::uint64_t(format.bytes);
}

}  // namespace

void R_ImageList_f() {
  // The count includes the command itself, so a pattern is there from two arguments on.
  const char* pattern = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
  // Each * takes its width from the argument before the value. The heading and the rows use the
  // same width constants in the same order, so a column has to be changed in both calls.
  Log::Notice("%-*s %*s %*s %*s %-*s %-*s %-*s %-*s %-*s %s", kNumWidth, "num", kWidthWidth,
              "width", kHeightWidth, "height", kLayersWidth, "layers", kMipWidth, "mm", kTypeWidth,
              "type", kFormatWidth, "format", kWrapWidth, "wrap.t", kWrapWidth, "wrap.s", "name");
  std::uint64_t texels = 0, bytes = 0;
  const std::vector<image_t*>& images = rendererGlobals.images;
  for (std::size_t i = 0; i < images.size(); ++i) {
    const image_t& image = *images[i];
    // Images left out here add nothing to the texel and memory totals either.
    if (pattern != nullptr && !Com_MatchWildcard(pattern, image.name, true)) continue;
    const FormatLabel* format = FormatOf(image.internalFormat);
    std::string formatLabel;
    if (format != nullptr) {
      formatLabel = format->label;
      bytes += EstimatedBytes(image, *format);
    } else {
      Log::Warn("Undocumented image format %i (%X) for image %s", int(image.internalFormat),
                image.internalFormat, image.name);
      formatLabel = Str::Format("0x%04X", image.internalFormat);
    }
    // Widened before multiplying, since the product of large sides and many layers can exceed 32
    // bits.
    texels += std::uint64_t(image.uploadedWidth) * image.uploadedHeight * image.layerCount;
    // The number is the position in the registry's list, so an image keeps its number when a
    // pattern filters the listing.
    Log::Notice("%-*d %*d %*d %*d %-*s %-*s %-*s %-*s %-*s %s", kNumWidth, int(i), kWidthWidth,
                image.uploadedWidth, kHeightWidth, image.uploadedHeight, kLayersWidth,
                image.layerCount, kMipWidth, image.filter == FilterType::DEFAULT ? "yes" : "no",
                kTypeWidth, TypeLabel(image), kFormatWidth, formatLabel, kWrapWidth,
                WrapLabel(int(image.wrapT), 't', image), kWrapWidth,
                WrapLabel(int(image.wrapS), 's', image), image.name);
  }
  constexpr std::uint64_t kMebibyte = 1024 * 1024;
  Log::Notice("%i total texels (not including mipmaps)", int64_t(texels));
  // The remainder is scaled to hundredths with integers: 1572864 bytes leave 524288, which gives
  // 50 and prints 1.50. The two-digit padding keeps 5 hundredths from reading as 5 tenths.
  Log::Notice("%d.%02d MB total image memory (estimated)", int64_t(bytes / kMebibyte),
              int64_t(bytes % kMebibyte * 100 / kMebibyte));
  // This is the size of the whole list, whether or not a pattern was given.
  Log::Notice("%i total images", int(images.size()));
}
