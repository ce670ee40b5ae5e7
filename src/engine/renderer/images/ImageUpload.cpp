/*
 * Gives an image's pixels to the GL and records in the image what was really uploaded.
 * R_UploadImage narrows a Source step by step: it skips levels for picmip, decodes formats the GL
 * lacks and halves what is too large. It then chooses the format and sends either blocks with
 * their own levels or texels with generated mipmaps. The pointers are ordered by level and then by
 * layer, so dropping a level means moving on by the number of layers. Width, height and pointers
 * in Source must always describe the same first level.
 */
#include "engine/renderer/images/ImageUpload.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/core/Log.h"
#include "engine/renderer/gl/Extensions.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/TextureSampling.h"
#include "engine/renderer/images/TempBuffer.h"
#include "engine/renderer/images/UploadSteps.h"
#include "engine/renderer/images/pixels/BlockConversion.h"
#include "engine/renderer/images/pixels/NormalMaps.h"
#include "engine/renderer/images/pixels/Resample.h"

namespace {

// Shifting a size by this many levels leaves nothing of it.
constexpr int kMaxDrops = 16;

// The levels given to the GL, from the first one uploaded.
struct Source {
  const std::uint8_t* const* pixels;  // null: storage only
  int layers;
  int levels;
  int width, height;  // of the first level given
};

// The bound also keeps the shift count below the width of an int. A result of 0 is raised to 1 by
// the caller.
int HalvedSize(int size, int times) { return times >= kMaxDrops ? 0 : size >> times; }

// Rounds up, as a block is stored whole even when the image covers part of it: 10 × 6 takes 3 × 2
// blocks, and 1 × 1 takes one.
std::size_t Blocks(int width, int height) {
  return std::size_t((width + 3) / 4) * std::size_t((height + 3) / 4);
}

std::size_t TexelCount(int width, int height) { return std::size_t(width) * std::size_t(height); }

// Checks the first level of each layer, read as RGBA bytes; it must not be given block data or
// null pixels.
bool AllOpaque(const Source& source) {
  const std::size_t texels = TexelCount(source.width, source.height);
  for (int layer = 0; layer < source.layers; ++layer) {
    const std::uint8_t* rgba = source.pixels[layer];
    for (std::size_t i = 0; i < texels; ++i) {
      if (rgba[4 * i + 3] != 255) return false;
    }
  }
  return true;
}

// The GL numbers the six cube faces consecutively from positive X, so the layer, 0 to 5, is the
// offset.
GLenum LayerTarget(const image_t& image, int layer) {
  return image.glTarget == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + layer)
                                               : image.glTarget;
}

void UploadBlocks(const image_t& image, const UploadFormat& format, const Source& source) {
  for (int level = 0; level < source.levels; ++level) {
    const int width = std::max(1, source.width >> level);
    const int height = std::max(1, source.height >> level);
    // The GL rejects a size that does not match the format and dimensions exactly: 10 × 6 with
    // 8-byte blocks must give 48.
    const auto size = GLsizei(std::size_t(format.blockBytes) * Blocks(width, height));
    for (int layer = 0; layer < source.layers; ++layer) {
      const std::uint8_t* data =
          source.pixels != nullptr ? source.pixels[level * source.layers + layer] : nullptr;
      glCompressedTexImage2D(LayerTarget(image, layer), level, format.internalFormat, width, height,
                             0, size, data);
    }
  }
  // The levels stop where the source's do: a mipmap filter must not sample missing ones.
  glTexParameteri(image.glTarget, GL_TEXTURE_MAX_LEVEL, source.levels - 1);
}

void UploadLayer(const image_t& image, const UploadFormat& format, int layer, int width, int height,
                 const std::uint8_t* data) {
  // A slice is written into the volume that UploadTexels has already allocated, so there is
  // nothing to do without data. For the other targets the call below allocates the storage too,
  // and so is made even with null.
  if (image.glTarget == GL_TEXTURE_3D) {
    if (data != nullptr) {
      glTexSubImage3D(GL_TEXTURE_3D, 0, 0, 0, layer, width, height, 1, format.format, format.type,
                      data);
    }
    return;
  }
  glTexImage2D(LayerTarget(image, layer), 0, GLint(format.internalFormat), width, height, 0,
               format.format, format.type, data);
}

// The first level of every layer, at the uploaded size: copied, or resampled when the GL's
// maximum made the upload smaller than the level.
void UploadTexels(const image_t& image, const UploadFormat& format, const Source& source, int width,
                  int height) {
  if (image.glTarget == GL_TEXTURE_3D) {
    // Allocates the whole volume once, before the slices are written into it.
    glTexImage3D(GL_TEXTURE_3D, 0, GLint(format.internalFormat), width, height, source.layers, 0,
                 format.format, format.type, nullptr);
  }
  const bool normalMap = (image.flags & ImageFlags::NormalMap) != 0;
  for (int layer = 0; layer < source.layers; ++layer) {
    if (source.pixels == nullptr) {
      UploadLayer(image, format, layer, width, height, nullptr);
      continue;
    }
    const std::size_t texels = TexelCount(width, height);
    TempBuffer buffer(texels * 4);
    if (source.width == width && source.height == height) {
      // Copied even when the size fits, because renormalising writes in place and the source is
      // const.
      std::memcpy(buffer.Data(), source.pixels[layer], texels * 4);
    } else {
      R_ResampleTexture(source.pixels[layer], source.width, source.height, buffer.Data(), width,
                        height, normalMap);
    }
    // Needed after resampling as well, since averaged normals are no longer of unit length.
    if (normalMap) R_RenormalizeNormalMap(buffer.Data(), texels);
    UploadLayer(image, format, layer, width, height, buffer.Data());
  }
  // Has to wait until every layer is in place, because the smaller levels are computed from the
  // first level of all of them.
  if (image.filter == FilterType::DEFAULT) glFboFuncs.generateMipmap(image.glTarget);
}

// BC5 blocks as DXT5 for a GL without RGTC: every level and layer in one buffer, with a pointer
// array into it.
class ConvertedBC5 {
 public:
  // The new pointers keep the source's order by level and layer, so they can replace source.pixels
  // directly. They point into this object, which has to live until the upload is done.
  explicit ConvertedBC5(const Source& source)
      : buffer_(TotalBytes(source)), pointers_(std::size_t(source.levels * source.layers)) {
    std::uint8_t* out = buffer_.Data();
    for (int level = 0; level < source.levels; ++level) {
      const int width = std::max(1, source.width >> level);
      const int height = std::max(1, source.height >> level);
      for (int layer = 0; layer < source.layers; ++layer) {
        const int index = level * source.layers + layer;
        R_ConvertBC5ToDXT5(source.pixels[index], out, width, height);
        pointers_[std::size_t(index)] = out;
        // BC5 and DXT5 blocks are the same size, so one step serves both. The steps must add up to
        // TotalBytes.
        out += kBC5BlockBytes * Blocks(width, height);
      }
    }
  }
  const std::uint8_t* const* Pointers() const { return pointers_.data(); }

 private:
  // An 8 × 8 source with two levels and one layer needs 4 + 1 = 5 blocks.
  static std::size_t TotalBytes(const Source& source) {
    std::size_t total = 0;
    for (int level = 0; level < source.levels; ++level) {
      total += std::size_t(source.layers) * kBC5BlockBytes *
               Blocks(std::max(1, source.width >> level), std::max(1, source.height >> level));
    }
    return total;
  }

  TempBuffer buffer_;
  std::vector<const std::uint8_t*> pointers_;
};

// BC4 blocks of the first level as RGBA texels for a GL without RGTC.
class DecodedBC4 {
 public:
  // As only the first level is decoded, the caller must set the level count to 1. Each layer takes
  // width × height × 4 bytes, one after another.
  explicit DecodedBC4(const Source& source)
      : buffer_(std::size_t(source.layers) * TexelCount(source.width, source.height) * 4),
        pointers_(std::size_t(source.layers)) {
    for (int layer = 0; layer < source.layers; ++layer) {
      std::uint8_t* out =
          buffer_.Data() + std::size_t(layer) * TexelCount(source.width, source.height) * 4;
      R_DecodeBC4ToRGBA(source.pixels[layer], out, source.width, source.height);
      pointers_[std::size_t(layer)] = out;
    }
  }
  const std::uint8_t* const* Pointers() const { return pointers_.data(); }

 private:
  TempBuffer buffer_;
  std::vector<const std::uint8_t*> pointers_;
};

// Halves the upload until the GL takes it. Compressed data cannot be resampled: each halving
// drops a level the source carries, and data with no level small enough is not given at all.
void FitTheGLMaximum(const image_t& image, bool compressed, Source& source, int& width,
                     int& height) {
  const int maxSize = image.glTarget == GL_TEXTURE_CUBE_MAP ? glConfigExt.maxCubeMapTextureSize
                                                            : glConfig.maxTextureSize;
  bool refused = false;
  // With a maximum of 2048, a compressed 4096 × 1024 image of 3 levels becomes 2048 × 512 with 2
  // levels.
  while (width > maxSize || height > maxSize) {
    width = std::max(1, width >> 1);
    height = std::max(1, height >> 1);
    // For texels only the upload size shrinks. The source keeps its own size, and that difference
    // is what makes UploadTexels resample.
    if (!compressed || refused) continue;
    if (source.levels == 1) {
      refused = true;
      continue;
    }
    --source.levels;
    // One pointer per layer, so this lands on the first layer of the next level.
    if (source.pixels != nullptr) source.pixels += source.layers;
    source.width = width;
    source.height = height;
  }
  if (refused && source.pixels != nullptr) {
    Log::Warn("compressed image '%s' has no level within the GL's largest size %d", image.name,
              maxSize);
    source.pixels = nullptr;
    source.levels = 1;
  }
}

}  // namespace

void R_UploadImage(const char* name, const std::uint8_t* const* pixels, int layers, int levels,
                   image_t* image, const imageParams_t& params) {
  GL_BindToChange(image);
  Source source{pixels, layers, std::max(levels, 1), image->width, image->height};
  // At least one level has to remain, so an image with 3 levels drops 2 at most, and one with a
  // single level drops none here.
  const int drops = std::min(R_ImageDropCount(*image, params), source.levels - 1);
  int width = image->width, height = image->height;
  if (drops > 0) {
    width = HalvedSize(width, drops);
    height = HalvedSize(height, drops);
    source.levels -= drops;
    if (source.pixels != nullptr) source.pixels += drops * layers;
  }
  // Halving can reach zero on the short side: 4 × 1 dropped twice gives 1 × 0, which becomes 1 ×
  // 1.
  width = std::max(width, 1);
  height = std::max(height, 1);
  source.width = width;
  source.height = height;

  bool compressed = (image->flags & ImageFlags::Compressed) != 0;
  // Declared out here so that the decoded texels outlive the branch; source.pixels points into
  // them until the upload.
  std::optional<DecodedBC4> decoded;
  if (compressed && glConfig.textureCompression == 0) {
    // S3TC is required at start-up; this only keeps block data from being read as texels.
    Log::Warn("compressed image '%s' cannot be loaded", name);
    // The flags must agree with the data from here on, since the upload format is chosen from the
    // image.
    image->flags &= ~uint32_t(ImageFlags::Compressed);
    compressed = false;
    source.pixels = nullptr;
  } else if ((image->flags & ImageFlags::BC4) && !glConfigExt.textureCompressionRGTCAvailable &&
             source.pixels != nullptr) {
    decoded.emplace(source);
    source.pixels = decoded->Pointers();
    source.levels = 1;
    image->flags &= ~uint32_t(ImageFlags::BC4);
    compressed = false;
  }
  // After the decoding, so that a decoded image counts as texels and can be resampled instead of
  // losing levels.
  FitTheGLMaximum(*image, compressed, source, width, height);

  // Blocks cannot be scanned as texels, so they never count as opaque here. Lightmaps count as
  // opaque without a scan.
  const bool opaque = source.pixels != nullptr && !compressed &&
                      ((image->flags & ImageFlags::Lightmap) || AllOpaque(source));
  const UploadFormat format = R_ChooseUploadFormat(*image, opaque);
  Log::Debug("Uploading image %s (%d×%d, %d layers, %0#x type, %0#x format)", name, width, height,
             layers, image->glTarget, format.internalFormat);
  image->uploadedWidth = uint16_t(width);
  image->uploadedHeight = uint16_t(height);
  image->internalFormat = format.internalFormat;
  // A block size of zero marks an uncompressed format.
  if (format.blockBytes != 0) {
    std::optional<ConvertedBC5> converted;
    // The chosen format is not RGTC2 although the data is BC5, so the blocks are converted before
    // they are sent. The optional keeps them alive through UploadBlocks.
    if ((image->flags & ImageFlags::BC5) && format.internalFormat != GL_COMPRESSED_RG_RGTC2 &&
        source.pixels != nullptr) {
      converted.emplace(source);
      source.pixels = converted->Pointers();
    }
    UploadBlocks(*image, format, source);
  } else {
    UploadTexels(*image, format, source, width, height);
  }
  GL_CheckErrors(__FILE__, __LINE__);
  GL_SetImageSampling(*image);
  GL_CheckErrors(__FILE__, __LINE__);
  // Follows the format chosen, not the file, so an opaque picture stored without alpha does not
  // get the flag.
  if (R_FormatHasAlpha(format.internalFormat)) image->flags |= ImageFlags::HasAlpha;
  GL_Unbind(image);
}
