/*
 * Decides how an image is stored before its pixels reach the GL: how many times its size is
 * halved, and which internal format, pixel layout and block size it gets. R_ImageDropCount follows
 * either the screen or the picmip and dimension limits, and may rewrite the image's flags.
 * R_ChooseUploadFormat turns flags and GL capabilities into a format, and R_FormatHasAlpha
 * classifies the internal format.
 */
#include "engine/renderer/images/UploadSteps.h"

#include <algorithm>
#include <limits>

#include "engine/core/Log.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"

namespace {

constexpr int kNoLimit = std::numeric_limits<int>::max();
// r_imageFitScreen 2 never stays above the screen; 1 never goes below it.
constexpr int kFitNeverAbove = 2;

struct DimensionLimits {
  int min = 1;
  int max = kNoLimit;
};

// Starts from 1 and no limit, and narrows each side only for a positive material value whose
// ignore setting is off.
DimensionLimits LimitsOf(const imageParams_t& params) {
  const bool ignoreMax = r_ignoreMaterialMaxDimension->integer != 0;
  DimensionLimits limits;
  if (params.maxDimension > 0 && !ignoreMax) limits.max = params.maxDimension;
  if (params.minDimension <= 0 || r_ignoreMaterialMinDimension->integer != 0) return limits;
  if (r_replaceMaterialMinDimensionIfPresentWithMaxDimension->integer == 0) {
    limits.min = params.minDimension;
  } else if (limits.max != kNoLimit) {
    // The minimum becomes the maximum, so picmip cannot shrink the image below it. Without a
    // maximum in force the minimum stays 1.
    limits.min = limits.max;
  }
  return limits;
}

int FitScreenDrops(int size) {
  const int screen = std::max(glConfig.vidWidth, glConfig.vidHeight);
  if (size <= screen) return 0;
  int drops = 0;
  while (size > screen) {
    size >>= 1;
    ++drops;
  }
  // Takes back the halving that went below the screen. With a screen of 1920, 4096 halves to 1024
  // in two drops, and one is returned, leaving 2048; mode 2 keeps both.
  if (size < screen && r_imageFitScreen.Get() != kFitNeverAbove) --drops;
  return drops;
}

// Halves until the size is within the limit and r_picMip drops are made. With r_picMip 2, 1024
// gives two drops, but only one under a minimum of 512.
int PicmipDrops(int size, const imageParams_t& params) {
  const DimensionLimits limits = LimitsOf(params);
  int limit = limits.max;
  if (r_imageMaxDimension->integer > 0) limit = std::min(limit, r_imageMaxDimension->integer);
  int drops = 0;
  while (size > limit || drops < r_picMip->integer) {
    size >>= 1;
    // The minimum wins over the maximum: 1000 with both at 512 would become 500, so nothing is
    // dropped. As the minimum is at least 1, this also ends the loop for a huge r_picMip.
    if (size < limits.min) break;
    ++drops;
  }
  return drops;
}

// Without RG textures, two components go to luminance-alpha and one to alpha. The pixels are
// described as RGBA floats whichever internal format is picked.
UploadFormat FloatFormat(const image_t& image) {
  const uint32_t flags = image.flags;
  if (!glConfigExt.textureFloatAvailable) {
    Log::Warn("floating point image '%s' cannot be loaded", image.name);
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0};
  }
  const bool rg = glConfigExt.textureRGAvailable;
  GLenum internal = GL_RGBA16F;
  if (flags & ImageFlags::RGBA32F) {
    internal = GL_RGBA32F;
  } else if (flags & ImageFlags::TwoComp16F) {
    internal = rg ? GL_RG16F : GL_LUMINANCE_ALPHA16F_ARB;
  } else if (flags & ImageFlags::TwoComp32F) {
    internal = rg ? GL_RG32F : GL_LUMINANCE_ALPHA32F_ARB;
  } else if (flags & ImageFlags::OneComp16F) {
    internal = rg ? GL_R16F : GL_ALPHA16F_ARB;
  } else if (flags & ImageFlags::OneComp32F) {
    internal = rg ? GL_R32F : GL_ALPHA32F_ARB;
  }
  return {internal, GL_RGBA, GL_FLOAT, 0};
}

// The last value is the bytes per 4 × 4 block: 256 × 256 in BC1 is 64 × 64 × 8 = 32768 bytes.
// Flags matching none of the tests are treated as BC5.
UploadFormat CompressedFormat(const image_t& image) {
  const uint32_t flags = image.flags;
  const bool rgtc = glConfigExt.textureCompressionRGTCAvailable;
  if (flags & ImageFlags::BC1) return {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, 8};
  if (flags & ImageFlags::BC2) return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, 16};
  if (flags & ImageFlags::BC3) return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 16};
  if (flags & ImageFlags::BC4) return {GL_COMPRESSED_RED_RGTC1, 0, 0, 8};
  // Without RGTC the upload converts BC5 blocks to DXT5.
  return {rgtc ? GLenum(GL_COMPRESSED_RG_RGTC2) : GLenum(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT), 0, 0,
          16};
}

}  // namespace

int R_ImageDropCount(image_t& image, const imageParams_t& params) {
  const int size = std::max(image.width, image.height);
  if (image.flags & ImageFlags::FitScreen) {
    if (r_imageFitScreen.Get() == 0) {
      // The change stays on the image, so later readers of its flags see NoPicmip in place of
      // FitScreen.
      image.flags = (image.flags & ~uint32_t(ImageFlags::FitScreen)) | ImageFlags::NoPicmip;
      return 0;
    }
    return image.flags & ImageFlags::NoPicmip ? 0 : FitScreenDrops(size);
  }
  if (image.flags & ImageFlags::NoPicmip) return 0;
  return PicmipDrops(size, params);
}

// The order of the tests is the precedence when several flags are set: depth, RGBA16, float,
// integer, then compressed.
UploadFormat R_ChooseUploadFormat(const image_t& image, bool opaque) {
  const uint32_t flags = image.flags;
  if (flags & ImageFlags::Depth16)
    return {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0};
  if (flags & ImageFlags::Depth24)
    return {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0};
  if (flags & ImageFlags::Depth32)
    return {GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 0};
  if (flags & ImageFlags::DepthStencil) {
    return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0};
  }
  if (flags & ImageFlags::RGBA16) {
    if (glConfigExt.textureRGBA16BlendAvailable != 0) {
      return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_BYTE, 0};
    }
    Log::Warn("RGBA16 image '%s' cannot be blended", image.name);
    return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 0};
  }
  if (flags & ImageFlags::Float) return FloatFormat(image);
  if (flags & ImageFlags::RGBA32UI) {
    if (!glConfigExt.textureIntegerAvailable) {
      Log::Warn("integer image '%s' cannot be loaded", image.name);
    }
    return {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 0};
  }
  if (flags & ImageFlags::Compressed) return CompressedFormat(image);
  // Only the storage loses its alpha; the source texels are still described as RGBA bytes.
  const bool rgb = opaque && !(flags & ImageFlags::KeepAlpha);
  return {rgb ? GLenum(GL_RGB8) : GLenum(GL_RGBA8), GL_RGBA, GL_UNSIGNED_BYTE, 0};
}

bool R_FormatHasAlpha(GLenum internalFormat) {
  switch (internalFormat) {
    case GL_RGBA:
    case GL_RGBA8:
    case GL_RGBA16:
    case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT:
    case GL_RGBA32F:
    case GL_RGBA16F:
    case GL_RGBA32UI:
      return true;
    default:
      return false;
  }
}
