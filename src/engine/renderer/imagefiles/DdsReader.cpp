// DDS: the DirectDraw Surface header (DDS_HEADER and DDS_PIXELFORMAT of the DirectX
// documentation) with block-compressed or 32-bit uncompressed data.
#include <cstring>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Zone.h"
#include "engine/renderer/imagefiles/ImageBytes.h"
#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/renderer/imagefiles/ImageFormats.h"
#include "engine/renderer/imagefiles/ImageReaders.h"

namespace {

// The 4 id bytes and the 124-byte header. Header offsets in this code count from the start of the
// file, so they include the id.
constexpr std::size_t kDataOffset = 128;
constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kPixelFormatSize = 32;
constexpr std::uint32_t kMipCountFlag = 0x20000;
constexpr std::uint32_t kDepthFlag = 0x800000;
constexpr std::uint32_t kFourCCFlag = 0x4;
constexpr std::uint32_t kRGBFlag = 0x40;
constexpr std::uint32_t kCubeMapCaps = 0x200;
constexpr std::uint32_t kVolumeCaps = 0x200000;
constexpr int kMaxVolumeLayers = 256;

// Ties a FOURCC to the ImageFlags bit reported in blockFlag and to the bytes of one 4×4 block,
// from which the level sizes follow.
struct BlockFormat {
  const char* fourCC;
  int flag;
  int blockBytes;
};
// BC4 and BC5 each have two rows, because files name them by either code.
constexpr BlockFormat kBlockFormats[] = {
    {"DXT1", ImageFlags::BC1, 8},  {"DXT3", ImageFlags::BC2, 16}, {"DXT5", ImageFlags::BC3, 16},
    {"ATI1", ImageFlags::BC4, 8},  {"BC4U", ImageFlags::BC4, 8},  {"ATI2", ImageFlags::BC5, 16},
    {"BC5U", ImageFlags::BC5, 16},
};

// Filled by DecodeDDS, which ensures that width and height are not 0 and numMips is 1 to 16. depth
// is the raw word and may be 0.
struct Header {
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t depth;
  int numMips;
};

// Copies the images at the given offsets from the data (one after the other in the file from
// kDataOffset, total bytes in all) into one block of the header's size; nothing when the file is
// too short.
DecodedImage CopyImages(std::string_view name, std::string_view data, const Header& header,
                        std::uint64_t total, std::vector<std::size_t> pictures) {
  // DecodeDDS has already refused data shorter than kDataOffset, so the subtraction cannot wrap.
  // Bytes beyond total are ignored.
  if (data.size() - kDataOffset < total) {
    Log::Warn("DDS image '%s' is truncated", name);
    return {};
  }
  DecodedImage image;
  image.size = std::size_t(total);
  // The block need not be zeroed, since the copy below fills all of it.
  image.pixels.reset(static_cast<std::uint8_t*>(Z_AllocUninit(image.size)));
  std::memcpy(image.pixels.get(), data.data() + kDataOffset, image.size);
  image.pictures = std::move(pictures);
  image.width = int(header.width);
  image.height = int(header.height);
  return image;
}

// Sets how many pictures the data holds and what numLayers becomes: 0 for Plain, 6 for CubeMap,
// the depth for Volume.
enum class Layout { Plain, CubeMap, Volume };

// 32-bit pixels as stored: the levels of each face (face after face in the file, as DirectX
// writes cube maps), or the slices of a volume's first level.
DecodedImage ReadUncompressed(std::string_view name, std::string_view data, const Header& header,
                              Layout layout) {
  using namespace ImageBytes;
  const std::uint32_t pixelFlags = LoadLE32(data, 80);
  if ((pixelFlags & kRGBFlag) == 0) {
    Log::Warn("DDS image '%s' is not compressed and has unsupported image type", name);
    return {};
  }
  const std::uint32_t bitCount = LoadLE32(data, 88);
  if (bitCount != 32) {
    Log::Warn("DDS image '%s' is not compressed, but RGB bit depth (%d) is unsupported", name,
              bitCount);
    return {};
  }
  DecodedImage image;
  if (layout == Layout::Volume) {
    // The creator of 3D images takes one level of consecutive slices.
    const std::uint64_t total = RGBALevelBytes(header.width, header.height, 0) * header.depth;
    // The slices stay together as one picture at offset 0. The header's mip count is not used
    // here, so later levels in the file are left out.
    image = CopyImages(name, data, header, total, {0});
    image.numMips = 1;
    image.numLayers = int(header.depth);
  } else {
    const int faces = layout == Layout::CubeMap ? kMaxImageFaces : 1;
    // One face with all its levels, which is the distance between the same level of neighbouring
    // faces. A 2×2 face with two levels takes 16 + 4 = 20 bytes.
    std::uint64_t faceBytes = 0;
    for (int level = 0; level < header.numMips; ++level) {
      faceBytes += RGBALevelBytes(header.width, header.height, level);
    }
    std::vector<std::size_t> pictures(std::size_t(faces) * std::size_t(header.numMips));
    for (int face = 0; face < faces; ++face) {
      std::uint64_t offset = faceBytes * std::uint64_t(face);
      for (int level = 0; level < header.numMips; ++level) {
        // The file runs face by face but pic runs level by level, so only the offsets are
        // rearranged, not the pixels. With 2×2 faces of two levels, face 1 level 1 lies at 20 + 16
        // = 36 and goes to index 1 × 6 + 1 = 7.
        pictures[std::size_t(level * faces + face)] = std::size_t(offset);
        offset += RGBALevelBytes(header.width, header.height, level);
      }
    }
    image = CopyImages(name, data, header, faceBytes * std::uint64_t(faces), std::move(pictures));
    // Set even when CopyImages returned nothing; DeliverImage ignores these fields while pixels is
    // null.
    image.numMips = header.numMips;
    image.numLayers = layout == Layout::CubeMap ? kMaxImageFaces : 0;
  }
  return image;
}

// Finds the block format by its FOURCC, then lays the levels out one after the other. DecodeDDS
// sends only single images here, so each level is one picture.
DecodedImage ReadCompressed(std::string_view name, std::string_view data, const Header& header) {
  const std::string_view fourCC = data.substr(84, 4);
  const BlockFormat* format = nullptr;
  for (const BlockFormat& candidate : kBlockFormats) {
    if (fourCC == candidate.fourCC) format = &candidate;
  }
  if (format == nullptr) {
    Log::Warn("DDS image '%s' is compressed, but FOURCC 0x%08x is unsupported", name,
              ImageBytes::LoadLE32(data, 84));
    return {};
  }
  std::vector<std::size_t> pictures;
  std::uint64_t total = 0;
  for (int level = 0; level < header.numMips; ++level) {
    pictures.push_back(std::size_t(total));
    // Sizes are in whole blocks, so small levels still take one. An 8×8 DXT1 image with four
    // levels takes 32 + 8 + 8 + 8 = 56 bytes, with offsets 0, 32, 40 and 48.
    total += ImageBytes::BlockLevelBytes(header.width, header.height, level, format->blockBytes);
  }
  DecodedImage image = CopyImages(name, data, header, total, std::move(pictures));
  image.numMips = header.numMips;
  image.blockFlag = format->flag;
  return image;
}

}  // namespace

// Checks the header, then picks the layout: cube map first, then volume, then plain 2D. A refusal
// is a warning and an empty result, never a drop message.
DecodedImage DecodeDDS(std::string_view name, std::string_view data) {
  using namespace ImageBytes;
  if (data.size() < 4 || data.substr(0, 4) != "DDS ") {
    Log::Warn("DDS image '%s' has invalid DDS id", name);
    return {};
  }
  // The size test must stay first: the loads after it do not check bounds, and the || stops before
  // them when the header is cut short.
  if (data.size() < kDataOffset || LoadLE32(data, 4) != kHeaderSize ||
      LoadLE32(data, 76) != kPixelFormatSize || LoadLE32(data, 12) == 0 ||
      LoadLE32(data, 16) == 0) {
    Log::Warn("DDS image '%s' has invalid DDS header", name);
    return {};
  }
  const std::uint32_t flags = LoadLE32(data, 8);
  // The file stores height before width, so the offsets 16 and 12 are swapped to suit the order of
  // Header.
  Header header{LoadLE32(data, 16), LoadLE32(data, 12), LoadLE32(data, 24), 1};
  if ((flags & kMipCountFlag) != 0) {
    // A stored count of 0 means one level. The upper limit keeps six faces of levels within
    // kMaxImagePictures, the room a reader has in pic.
    const std::uint32_t mipCount = std::max<std::uint32_t>(LoadLE32(data, 28), 1);
    if (mipCount > std::uint32_t(kMaxImageLevels)) {
      Log::Warn("DDS image '%s' has too many mip levels (%d > %d)", name, mipCount,
                kMaxImageLevels);
      return {};
    }
    header.numMips = int(mipCount);
  }
  const bool compressed = (LoadLE32(data, 80) & kFourCCFlag) != 0;
  const std::uint32_t caps2 = LoadLE32(data, 112);

  // Tested before the volume bit, so a file with both bits is read as a cube map.
  if ((caps2 & kCubeMapCaps) != 0) {
    if (header.width != header.height) {
      Log::Warn("DDS image '%s' is cube map and height (%d) != width (%d)", name, header.height,
                header.width);
      return {};
    }
    if (!IsPowerOfTwo(header.width)) {
      Log::Warn("DDS image '%s' is cube map and width (%d) is not power of two", name,
                header.width);
      return {};
    }
    if (compressed) {
      Log::Warn("DDS image '%s' is unsupported compressed volume texture", name);
      return {};
    }
    return ReadUncompressed(name, data, header, Layout::CubeMap);
  }
  // With only one of the two marks the file is read as a 2D image and its depth word is ignored.
  if ((caps2 & kVolumeCaps) != 0 && (flags & kDepthFlag) != 0) {
    if (header.depth > std::uint32_t(kMaxVolumeLayers)) {
      Log::Warn("DDS image '%s' is volume and has too many layers (%d > %d)", name, header.depth,
                kMaxVolumeLayers);
      return {};
    }
    // IsPowerOfTwo also accepts 0, so a volume with depth 0 passes here and is read below as a
    // plain 2D image.
    if (!IsPowerOfTwo(header.width) || !IsPowerOfTwo(header.height) ||
        !IsPowerOfTwo(header.depth)) {
      Log::Warn(
          "DDS image '%s' is volume and it's values are not power of two: width (%d), height "
          "(%d), layers (%d)",
          name, header.width, header.height, header.depth);
      return {};
    }
    if (!compressed) {
      return ReadUncompressed(name, data, header,
                              header.depth == 0 ? Layout::Plain : Layout::Volume);
    }
    if (header.depth == 0) return ReadCompressed(name, data, header);
    Log::Warn("DDS image '%s' is unsupported compressed volume texture", name);
    return {};
  }
  // Uncompressed 2D images may have sides of any size; the power-of-two rule below is for
  // compressed ones.
  if (!compressed) return ReadUncompressed(name, data, header, Layout::Plain);
  if (!IsPowerOfTwo(header.width) || !IsPowerOfTwo(header.height)) {
    Log::Warn(
        "DDS image '%s' is 2D compressed texture and it's values are not power of two: width "
        "(%d), height (%d)",
        name, header.width, header.height);
    return {};
  }
  return ReadCompressed(name, data, header);
}

// A file that cannot be read leaves the outputs untouched, without a warning. The alpha byte is
// unused, as the pixels are delivered as stored.
void LoadDDS(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t) {
  std::optional<std::string> data = ReadImageFile(name, false);
  if (!data) return;
  DeliverImage(DecodeDDS(name, *data), pic, width, height, numLayers, numMips, bits);
}
