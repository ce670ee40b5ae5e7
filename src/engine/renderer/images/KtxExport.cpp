// Khronos KTX 1.1 files: the header, no key-value data, then each level's size and faces.
#include "engine/renderer/images/KtxExport.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/imagefiles/ImageFormats.h"
#include "engine/renderer/imagefiles/KtxHeader.h"
#include "engine/renderer/images/TempBuffer.h"

namespace {

// glType 0 marks a block format: its sizes come from the driver.
struct KtxFormat {
  // The search key of the table, compared with what the driver reports for level 0.
  GLenum internalFormat;
  GLenum type;
  // Bytes of one value of type. A packed type counts as one value, so GL_UNSIGNED_SHORT_5_6_5 is 2
  // bytes for the whole texel. Block formats use 1.
  std::uint32_t typeSize;
  // The layout asked of glGetTexImage. It may hold more channels than the internal format, and is
  // zero for block formats.
  GLenum format;
  GLenum baseInternalFormat;
  // Values of type in each texel, so typeSize × components is the texel's size: 4 × 3 = 12 bytes
  // for GL_RGB32F, 2 × 1 = 2 for GL_RGB565. It must agree with format and type, or LayoutOf
  // computes a size other than what the driver writes.
  std::uint32_t components;
};

// The half-float and packed float formats are read back as full floats, so a GL_R11F_G11F_B10F
// texel takes 12 bytes in the file, not 4.
constexpr KtxFormat kFormats[] = {
    {GL_R3_G3_B2, GL_UNSIGNED_BYTE_3_3_2, 1, GL_RGB, GL_RGB, 1},
    {GL_ALPHA4, GL_UNSIGNED_BYTE, 1, GL_ALPHA, GL_ALPHA, 1},
    {GL_ALPHA8, GL_UNSIGNED_BYTE, 1, GL_ALPHA, GL_ALPHA, 1},
    {GL_ALPHA12, GL_UNSIGNED_SHORT, 2, GL_ALPHA, GL_ALPHA, 1},
    {GL_ALPHA16, GL_UNSIGNED_SHORT, 2, GL_ALPHA, GL_ALPHA, 1},
    {GL_LUMINANCE4, GL_UNSIGNED_BYTE, 1, GL_LUMINANCE, GL_LUMINANCE, 1},
    {GL_LUMINANCE8, GL_UNSIGNED_BYTE, 1, GL_LUMINANCE, GL_LUMINANCE, 1},
    {GL_LUMINANCE12, GL_UNSIGNED_SHORT, 2, GL_LUMINANCE, GL_LUMINANCE, 1},
    {GL_LUMINANCE16, GL_UNSIGNED_SHORT, 2, GL_LUMINANCE, GL_LUMINANCE, 1},
    {GL_LUMINANCE4_ALPHA4, GL_UNSIGNED_BYTE, 1, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
    {GL_LUMINANCE6_ALPHA2, GL_UNSIGNED_BYTE, 1, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
    {GL_LUMINANCE8_ALPHA8, GL_UNSIGNED_BYTE, 1, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
    {GL_LUMINANCE12_ALPHA4, GL_UNSIGNED_SHORT, 2, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
    {GL_LUMINANCE12_ALPHA12, GL_UNSIGNED_SHORT, 2, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
    {GL_LUMINANCE16_ALPHA16, GL_UNSIGNED_SHORT, 2, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
    {GL_INTENSITY4, GL_UNSIGNED_BYTE, 1, GL_RED, GL_INTENSITY, 1},
    {GL_INTENSITY8, GL_UNSIGNED_BYTE, 1, GL_RED, GL_INTENSITY, 1},
    {GL_INTENSITY12, GL_UNSIGNED_SHORT, 2, GL_RED, GL_INTENSITY, 1},
    {GL_INTENSITY16, GL_UNSIGNED_SHORT, 2, GL_RED, GL_INTENSITY, 1},
    {GL_RGB4, GL_UNSIGNED_SHORT_5_6_5, 2, GL_RGB, GL_RGB, 1},
    {GL_RGB5, GL_UNSIGNED_SHORT_5_6_5, 2, GL_RGB, GL_RGB, 1},
    // Opaque images are read back with their alpha, as the KTX reader expects them.
    {GL_RGB8, GL_UNSIGNED_BYTE, 1, GL_RGBA, GL_RGBA, 4},
    {GL_RGB10, GL_UNSIGNED_SHORT, 2, GL_RGB, GL_RGB, 3},
    {GL_RGB12, GL_UNSIGNED_SHORT, 2, GL_RGB, GL_RGB, 3},
    {GL_RGB16, GL_UNSIGNED_SHORT, 2, GL_RGB, GL_RGB, 3},
    {GL_RGBA2, GL_UNSIGNED_SHORT_4_4_4_4, 2, GL_RGBA, GL_RGBA, 1},
    {GL_RGBA4, GL_UNSIGNED_SHORT_4_4_4_4, 2, GL_RGBA, GL_RGBA, 1},
    {GL_RGB5_A1, GL_UNSIGNED_SHORT_5_5_5_1, 2, GL_RGBA, GL_RGBA, 1},
    {GL_RGBA8, GL_UNSIGNED_BYTE, 1, GL_RGBA, GL_RGBA, 4},
    {GL_RGB10_A2, GL_UNSIGNED_INT_2_10_10_10_REV, 4, GL_RGBA, GL_RGBA, 1},
    {GL_RGBA12, GL_UNSIGNED_SHORT, 2, GL_RGBA, GL_RGBA, 4},
    {GL_RGBA16, GL_UNSIGNED_SHORT, 2, GL_RGBA, GL_RGBA, 4},
    {GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT, 2, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, 1},
    {GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT, 4, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, 1},
    {GL_DEPTH_COMPONENT32, GL_UNSIGNED_INT, 4, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, 1},
    {GL_R8, GL_UNSIGNED_BYTE, 1, GL_RED, GL_RED, 1},
    {GL_R16, GL_UNSIGNED_SHORT, 2, GL_RED, GL_RED, 1},
    {GL_RG8, GL_UNSIGNED_BYTE, 1, GL_RG, GL_RG, 2},
    {GL_RG16, GL_UNSIGNED_SHORT, 2, GL_RG, GL_RG, 2},
    {GL_R16F, GL_FLOAT, 4, GL_RED, GL_RED, 1},
    {GL_R32F, GL_FLOAT, 4, GL_RED, GL_RED, 1},
    {GL_RG16F, GL_FLOAT, 4, GL_RG, GL_RG, 2},
    {GL_RG32F, GL_FLOAT, 4, GL_RG, GL_RG, 2},
    {GL_R8I, GL_BYTE, 1, GL_RED_INTEGER, GL_RED, 1},
    {GL_R8UI, GL_UNSIGNED_BYTE, 1, GL_RED_INTEGER, GL_RED, 1},
    {GL_R16I, GL_SHORT, 2, GL_RED_INTEGER, GL_RED, 1},
    {GL_R16UI, GL_UNSIGNED_SHORT, 2, GL_RED_INTEGER, GL_RED, 1},
    {GL_R32I, GL_INT, 4, GL_RED_INTEGER, GL_RED, 1},
    {GL_R32UI, GL_UNSIGNED_INT, 4, GL_RED_INTEGER, GL_RED, 1},
    {GL_RG8I, GL_BYTE, 1, GL_RG_INTEGER, GL_RG, 2},
    {GL_RG8UI, GL_UNSIGNED_BYTE, 1, GL_RG_INTEGER, GL_RG, 2},
    {GL_RG16I, GL_SHORT, 2, GL_RG_INTEGER, GL_RG, 2},
    {GL_RG16UI, GL_UNSIGNED_SHORT, 2, GL_RG_INTEGER, GL_RG, 2},
    {GL_RG32I, GL_INT, 4, GL_RG_INTEGER, GL_RG, 2},
    {GL_RG32UI, GL_UNSIGNED_INT, 4, GL_RG_INTEGER, GL_RG, 2},
    {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 1, 0, GL_RGB, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 1, 0, GL_RGBA, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 1, 0, GL_RGBA, 0},
    {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 1, 0, GL_RGBA, 0},
    {GL_RGBA32F, GL_FLOAT, 4, GL_RGBA, GL_RGBA, 4},
    {GL_RGB32F, GL_FLOAT, 4, GL_RGB, GL_RGB, 3},
    {GL_RGBA16F, GL_FLOAT, 4, GL_RGBA, GL_RGBA, 4},
    {GL_RGB16F, GL_FLOAT, 4, GL_RGB, GL_RGB, 3},
    {GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 4, GL_DEPTH_STENCIL, GL_DEPTH_STENCIL, 1},
    {GL_R11F_G11F_B10F, GL_FLOAT, 4, GL_RGB, GL_RGB, 3},
    {GL_RGB9_E5, GL_FLOAT, 4, GL_RGB, GL_RGB, 3},
    {GL_SRGB8, GL_UNSIGNED_BYTE, 1, GL_RGBA, GL_RGBA, 4},
    {GL_SRGB8_ALPHA8, GL_UNSIGNED_BYTE, 1, GL_RGBA, GL_RGBA, 4},
    {GL_SLUMINANCE8_ALPHA8, GL_UNSIGNED_BYTE, 1, GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, 2},
    {GL_SLUMINANCE8, GL_UNSIGNED_BYTE, 1, GL_LUMINANCE, GL_LUMINANCE, 1},
    {GL_DEPTH_COMPONENT32F, GL_FLOAT, 4, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, 1},
    {GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 8, GL_DEPTH_STENCIL, GL_DEPTH_STENCIL,
     1},
    {GL_STENCIL_INDEX8, GL_UNSIGNED_BYTE, 1, GL_STENCIL_INDEX, GL_STENCIL_INDEX, 1},
    {GL_RGB565, GL_UNSIGNED_SHORT_5_6_5, 2, GL_RGB, GL_RGB, 1},
    {GL_RGBA32UI, GL_UNSIGNED_INT, 4, GL_RGBA_INTEGER, GL_RGBA, 4},
    {GL_RGB32UI, GL_UNSIGNED_INT, 4, GL_RGB_INTEGER, GL_RGB, 3},
    {GL_RGBA16UI, GL_UNSIGNED_SHORT, 2, GL_RGBA_INTEGER, GL_RGBA, 4},
    {GL_RGB16UI, GL_UNSIGNED_SHORT, 2, GL_RGB_INTEGER, GL_RGB, 3},
    {GL_RGBA8UI, GL_UNSIGNED_BYTE, 1, GL_RGBA_INTEGER, GL_RGBA, 4},
    {GL_RGB8UI, GL_UNSIGNED_BYTE, 1, GL_RGB_INTEGER, GL_RGB, 3},
    {GL_RGBA32I, GL_INT, 4, GL_RGBA_INTEGER, GL_RGBA, 4},
    {GL_RGB32I, GL_INT, 4, GL_RGB_INTEGER, GL_RGB, 3},
    {GL_RGBA16I, GL_SHORT, 2, GL_RGBA_INTEGER, GL_RGBA, 4},
    {GL_RGB16I, GL_SHORT, 2, GL_RGB_INTEGER, GL_RGB, 3},
    {GL_RGBA8I, GL_BYTE, 1, GL_RGBA_INTEGER, GL_RGBA, 4},
    {GL_RGB8I, GL_BYTE, 1, GL_RGB_INTEGER, GL_RGB, 3},
    {GL_COMPRESSED_RED_RGTC1, 0, 1, 0, GL_RED, 0},
    {GL_COMPRESSED_SIGNED_RED_RGTC1, 0, 1, 0, GL_RED, 0},
    {GL_COMPRESSED_RG_RGTC2, 0, 1, 0, GL_RG, 0},
    {GL_COMPRESSED_SIGNED_RG_RGTC2, 0, 1, 0, GL_RG, 0},
    {GL_R8_SNORM, GL_BYTE, 1, GL_RED, GL_RED, 1},
    {GL_RG8_SNORM, GL_BYTE, 1, GL_RG, GL_RG, 2},
    {GL_RGB8_SNORM, GL_UNSIGNED_BYTE, 1, GL_RGBA, GL_RGBA, 4},
    {GL_RGBA8_SNORM, GL_UNSIGNED_BYTE, 1, GL_RGBA, GL_RGBA, 4},
    {GL_R16_SNORM, GL_SHORT, 2, GL_RED, GL_RED, 1},
    {GL_RG16_SNORM, GL_SHORT, 2, GL_RG, GL_RG, 2},
    {GL_RGB16_SNORM, GL_SHORT, 2, GL_RGB, GL_RGB, 3},
    {GL_RGBA16_SNORM, GL_SHORT, 2, GL_RGBA, GL_RGBA, 4},
    {GL_RGB10_A2UI, GL_UNSIGNED_INT_2_10_10_10_REV, 4, GL_RGBA_INTEGER, GL_RGBA, 1},
};

// A linear search that returns a row of the static table, or null for a format without one, in
// which case SaveImageKTX stops before it allocates anything.
const KtxFormat* FormatOf(GLenum internalFormat) {
  for (const KtxFormat& format : kFormats) {
    if (format.internalFormat == internalFormat) return &format;
  }
  return nullptr;
}

// Adding 3 and clearing the low two bits gives the next multiple of four: 10 becomes 12, while 12
// and 0 stay as they are.
std::size_t RoundUp4(std::size_t size) { return (size + 3) & ~std::size_t(3); }

// Asks about the texture bound to target on the active unit, so the image must be bound first. The
// value starts at 0 because a query GL refuses leaves it untouched, and LevelCount reads 0 as a
// missing level.
GLint LevelParameter(GLenum target, int level, GLenum name) {
  GLint value = 0;
  glGetTexLevelParameteriv(target, level, name, &value);
  return value;
}

// The remaining minifying filters, GL_NEAREST and GL_LINEAR, sample one level only, so LevelCount
// returns 1 for them.
bool IsMipmapFilter(GLint filter) {
  return filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_NEAREST ||
         filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR;
}

// Measured once and used for the header, the buffer's size and the pixel loop, so that the three
// agree.
struct Layout {
  int width, height, depth, faces, levels;
  // Bytes of one face at each level, with the row padding included.
  std::size_t imageSize[kMaxImageLevels];
};

// Counts the levels from the filter, but stops at the first one the texture lacks: a compressed
// chain may end above 1 × 1.
int LevelCount(const image_t& image, GLenum queryTarget, int width, int height, int depth) {
  // The filter belongs to the whole texture, so it is asked of glTarget, while the level queries
  // on a cube map need one of its faces.
  GLint minFilter = 0;
  glGetTexParameteriv(image.glTarget, GL_TEXTURE_MIN_FILTER, &minFilter);
  int levels = 1;
  // A full chain halves the longest side down to 1: 256 has bit width 9, for the nine levels from
  // 256 to 1, and 300 also gives 9.
  if (IsMipmapFilter(minFilter))
    levels = std::bit_width(unsigned(std::max({width, height, depth, 1})));
  // Layout::imageSize has kMaxImageLevels entries, so a longer chain is cut here.
  levels = std::min(levels, kMaxImageLevels);
  // The index of the first missing level is also the count: if level 3 has width 0, levels 0 to 2
  // are exported.
  for (int level = 1; level < levels; ++level) {
    if (LevelParameter(queryTarget, level, GL_TEXTURE_WIDTH) == 0) return level;
  }
  return levels;
}

Layout LayoutOf(const image_t& image, GLenum queryTarget, const KtxFormat& format) {
  Layout layout{};
  const bool cube = image.glTarget == GL_TEXTURE_CUBE_MAP;
  layout.width = LevelParameter(queryTarget, 0, GL_TEXTURE_WIDTH);
  layout.height = cube ? layout.width : LevelParameter(queryTarget, 0, GL_TEXTURE_HEIGHT);
  // Other targets keep 0, which the header uses for a texture without depth. The max below turns
  // it into one slice when the sizes are computed.
  layout.depth =
      image.glTarget == GL_TEXTURE_3D ? LevelParameter(queryTarget, 0, GL_TEXTURE_DEPTH) : 0;
  layout.faces = cube ? 6 : 1;
  layout.levels = LevelCount(image, queryTarget, layout.width, layout.height, layout.depth);
  for (int level = 0; level < layout.levels; ++level) {
    if (format.type == 0) {
      layout.imageSize[level] =
          std::size_t(LevelParameter(queryTarget, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE));
      continue;
    }
    // Each side halves on its own and stops at 1, so an 8 × 2 texture continues with 4 × 1, 2 × 1
    // and 1 × 1.
    const std::size_t w = std::size_t(std::max(1, layout.width >> level));
    const std::size_t h = std::size_t(std::max(1, layout.height >> level));
    const std::size_t d = std::size_t(std::max(1, layout.depth >> level));
    // Rows are padded to four bytes, as glGetTexImage writes them under GL's default pack
    // alignment. A 5 × 4 GL_RG8 level has rows of 5 × 1 × 2 = 10 bytes, padded to 12, so 48 bytes
    // in all.
    layout.imageSize[level] = h * d * RoundUp4(w * format.typeSize * format.components);
  }
  return layout;
}

// Copies the value's bytes as they lie in memory and returns the position after them, so that
// successive writes chain. With memcpy, out needs no alignment.
template <typename T>
std::uint8_t* Put(std::uint8_t* out, T value) {
  std::memcpy(out, &value, sizeof(value));
  return out + sizeof(value);
}

// The identifier and the words together must fill KtxHeader::kSize bytes, since SaveImageKTX
// starts the first level at that offset.
void WriteHeader(std::uint8_t* out, GLenum internalFormat, const KtxFormat& format,
                 const Layout& layout) {
  out = std::copy(std::begin(KtxHeader::kIdentifier), std::end(KtxHeader::kIdentifier), out);
  // The order is fixed by the file format. The zero after the depth is the number of array
  // elements, for a texture that is not an array; the last zero is the length of the key-value
  // data.
  const std::uint32_t words[] = {KtxHeader::kEndianness,
                                 format.type,
                                 format.typeSize,
                                 format.format,
                                 internalFormat,
                                 format.baseInternalFormat,
                                 std::uint32_t(layout.width),
                                 std::uint32_t(layout.height),
                                 std::uint32_t(layout.depth),
                                 0,
                                 std::uint32_t(layout.faces),
                                 std::uint32_t(layout.levels),
                                 0};
  for (std::uint32_t word : words) out = Put(out, word);
}

}  // namespace

// Works in two passes: it measures every level to size one buffer, then fills the buffer front to
// back and hands it to the filesystem in a single write.
void SaveImageKTX(std::string_view fileName, image_t* image) {
  GL_BindToChange(image);
  // GL's level queries do not accept GL_TEXTURE_CUBE_MAP, so the +X face answers for all six.
  const GLenum queryTarget = image->glTarget == GL_TEXTURE_CUBE_MAP
                                 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X)
                                 : image->glTarget;
  // Asked of the driver, because the format it stored can differ from the one requested at upload.
  const auto internalFormat = GLenum(LevelParameter(queryTarget, 0, GL_TEXTURE_INTERNAL_FORMAT));
  const KtxFormat* format = FormatOf(internalFormat);
  if (format == nullptr) {
    Log::Warn("KTX image '%s' format '%x' is not supported", fileName, internalFormat);
    return;
  }
  const Layout layout = LayoutOf(*image, queryTarget, *format);
  std::size_t total = KtxHeader::kSize;
  for (int level = 0; level < layout.levels; ++level) {
    // Four bytes for the level's size field, then its faces. A GL_RGBA8 texture with levels 2 × 2
    // and 1 × 1 adds (4 + 16) + (4 + 4) = 28 bytes to the header.
    total += 4 + std::size_t(layout.faces) * RoundUp4(layout.imageSize[level]);
  }
  TempBuffer buffer(total);
  // The driver leaves the padding at the ends of rows unwritten, so without this, old hunk
  // contents would reach the file.
  std::memset(buffer.Data(), 0, total);
  WriteHeader(buffer.Data(), internalFormat, *format, layout);
  std::uint8_t* out = buffer.Data() + KtxHeader::kSize;
  for (int level = 0; level < layout.levels; ++level) {
    // Must be the same rounding as in the total, or out would stray from the measured layout.
    // Padded rows and blocks of 8 or 16 bytes are multiples of four already.
    const std::size_t size = RoundUp4(layout.imageSize[level]);
    // For a cube map the field holds the size of one face, not of all six.
    out = Put(out, std::uint32_t(size));
    for (int face = 0; face < layout.faces; ++face, out += size) {
      // The six face targets are consecutive values from +X to −Z, so adding the index visits them
      // in the file's order.
      const GLenum target =
          layout.faces == 6 ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : image->glTarget;
      if (format->type == 0) {
        // Blocks are copied as the driver holds them, so no format or type is passed.
        glGetCompressedTexImage(target, level, out);
      } else {
        glGetTexImage(target, level, format->format, format->type, out);
      }
    }
  }
  FS_WriteFile(fileName, buffer.Data(), int(total));
}
