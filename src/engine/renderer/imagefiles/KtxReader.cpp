// Khronos KTX 1.1 files: RGBA8 or block-compressed levels and cube maps, in the byte order the
// endianness word gives.
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/Zone.h"
#include "engine/renderer/imagefiles/ImageBytes.h"
#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/renderer/imagefiles/ImageFormats.h"
#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/KtxHeader.h"

namespace {

// The endianness word of a file written in the other byte order.
constexpr std::uint32_t kSwappedOrder = 0x01020304;

constexpr std::uint32_t GL_RGBA = 0x1908;
constexpr std::uint32_t GL_RGB8 = 0x8051;
constexpr std::uint32_t GL_RGBA8 = 0x8058;

// One accepted storage format. The flag ends up in the image's blockFlag, 0 for plain pixels, and
// blockBytes is the size of one compressed block, from which the level sizes are worked out.
struct InternalFormat {
  std::uint32_t glInternalFormat;
  int flag;
  int blockBytes;  // 0: 4-byte RGBA pixels
};
constexpr InternalFormat kInternalFormats[] = {
    {GL_RGBA8, 0, 0},
    {0x83F0, ImageFlags::BC1, 8},   // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    {0x83F2, ImageFlags::BC2, 16},  // GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
    {0x83F3, ImageFlags::BC3, 16},  // GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
    {0x8DBB, ImageFlags::BC4, 8},   // GL_COMPRESSED_RED_RGTC1
    {0x8DBD, ImageFlags::BC5, 16},  // GL_COMPRESSED_RG_RGTC2
};
// Texture exports of opaque images are GL_RGB8 written as 4-byte GL_RGBA pixels.
constexpr InternalFormat kExportedRGB8 = {GL_RGB8, 0, 0};

// The header words after the identifier, in file order.
enum Field {
  // The position of a name gives the offset of its word, so none may be moved or left out, even
  // those the reader does not look at. PIXEL_WIDTH is 6, which puts it at byte 12 + 4 * 6 = 36.
  ENDIANNESS,
  GL_TYPE,
  GL_TYPE_SIZE,
  GL_FORMAT,
  GL_INTERNAL_FORMAT,
  GL_BASE_INTERNAL_FORMAT,
  PIXEL_WIDTH,
  PIXEL_HEIGHT,
  PIXEL_DEPTH,
  ARRAY_ELEMENTS,
  FACES,
  MIPMAP_LEVELS,
  KEY_VALUE_BYTES,
  FIELD_COUNT
};
// 12 identifier bytes and 13 words of 4 bytes make 64, so a field added or lost stops the build.
static_assert(sizeof KtxHeader::kIdentifier + 4 * FIELD_COUNT == KtxHeader::kSize);

// Reads words straight from the file's bytes; it only views them, so the data must outlive it.
// Callers make sure that the 4 bytes are there before they ask for a word.
class Words {
 public:
  Words(std::string_view data, bool swapped) : data_(data), swapped_(swapped) {}
  // The word at offset in the file's byte order.
  std::uint32_t At(std::uint64_t offset) const {
    // A swapped file holds its endianness word as the bytes 04 03 02 01, most significant first,
    // so its other words are read big-endian as well.
    return swapped_ ? ImageBytes::LoadBE32(data_, std::size_t(offset))
                    : ImageBytes::LoadLE32(data_, std::size_t(offset));
  }
  std::uint32_t operator[](Field field) const {
    return At(sizeof KtxHeader::kIdentifier + 4 * std::uint64_t(field));
  }

 private:
  std::string_view data_;
  bool swapped_;
};

// Gives a pointer into the constant tables above, or null for a format that is not accepted.
const InternalFormat* FindFormat(const Words& words) {
  for (const InternalFormat& format : kInternalFormats) {
    if (words[GL_INTERNAL_FORMAT] == format.glInternalFormat) return &format;
  }
  // GL_RGB8 passes only with GL_RGBA pixels: the level sizes count 4 bytes a pixel, which 3-byte
  // pixels would not match.
  if (words[GL_INTERNAL_FORMAT] == GL_RGB8 && words[GL_FORMAT] == GL_RGBA) return &kExportedRGB8;
  return nullptr;
}

// The header's refusals, in order; false after warning.
bool Supported(std::string_view name, const Words& words) {
  // With a type size of 1 the picture data has no byte order, so DecodeKTX can copy it unchanged
  // from a swapped file too.
  if (words[GL_TYPE_SIZE] != 1) {
    Log::Warn("KTX image '%s' isn't supported. Header glTypeSize '%d' should be 1", name,
              words[GL_TYPE_SIZE]);
  } else if (words[ARRAY_ELEMENTS] != 0) {
    Log::Warn("KTX image '%s' isn't supported. Header numberOfArrayElements '%d' should be 0", name,
              words[ARRAY_ELEMENTS]);
  } else if (words[FACES] != 1 && words[FACES] != std::uint32_t(kMaxImageFaces)) {
    Log::Warn("KTX image '%s' isn't supported. Header numberOfFaces '%d' should be 1 or 6", name,
              words[FACES]);
  } else if (words[MIPMAP_LEVELS] > std::uint32_t(kMaxImageLevels)) {
    // The level indexes faceBytes in DecodeKTX, an array of kMaxImageLevels entries, so a larger
    // count has to stop here. A count of 0 passes.
    Log::Warn(
        "KTX image '%s' isn't supported. Header numberOfMipmapLevels is too large ('%d' > '%d')",
        name, words[MIPMAP_LEVELS], kMaxImageLevels);
  } else if (words[PIXEL_WIDTH] == 0 || words[PIXEL_HEIGHT] == 0) {
    Log::Warn(
        "KTX image '%s' isn't supported. Header pixelWidth '%d' and pixelHeight '%d' should be "
        "nonzero",
        name, words[PIXEL_WIDTH], words[PIXEL_HEIGHT]);
  } else if (words[PIXEL_DEPTH] != 0) {
    // A two-dimensional texture has depth 0 in KTX, so even a depth of 1 is refused.
    Log::Warn("KTX image '%s' isn't supported. Header pixelDepth '%d' should be 0", name,
              words[PIXEL_DEPTH]);
  } else if (FindFormat(words) == nullptr) {
    Log::Warn("KTX image '%s' has unsupported glInternalFormat value '%d'", name,
              words[GL_INTERNAL_FORMAT]);
  } else {
    // DecodeKTX relies on this result without asking again: FindFormat gives a format, there are 1
    // or 6 faces and the level count fits.
    return true;
  }
  return false;
}

}  // namespace

// Goes over the levels first to check their sizes and note where each face lies in the file and in
// the picture, then allocates the total once and copies. Every refusal comes before the
// allocation, warns and returns an empty image.
DecodedImage DecodeKTX(std::string_view name, std::string_view data) {
  // The size is tested first, as the comparison and the header words read within these 64 bytes.
  if (data.size() < KtxHeader::kSize ||
      std::memcmp(data.data(), KtxHeader::kIdentifier, sizeof KtxHeader::kIdentifier) != 0) {
    Log::Warn("KTX image '%s' has an invalid format", name);
    return {};
  }
  // Read as little-endian whatever the file's order is; the value that comes out tells which order
  // that is.
  const std::uint32_t endianness = ImageBytes::LoadLE32(data, sizeof KtxHeader::kIdentifier);
  if (endianness != KtxHeader::kEndianness && endianness != kSwappedOrder) {
    Log::Warn("KTX image '%s' has unknown endianness value '%d'", name, endianness);
    return {};
  }
  const Words words(data, endianness == kSwappedOrder);
  if (!Supported(name, words)) return {};
  const InternalFormat& format = *FindFormat(words);
  const std::uint32_t width = words[PIXEL_WIDTH];
  const std::uint32_t height = words[PIXEL_HEIGHT];
  const int faces = int(words[FACES]);
  // No level count means one level.
  const int levels = std::max(1, int(words[MIPMAP_LEVELS]));

  // The key and value data is skipped unread. The sum is made in 64 bits, so a huge byte count
  // cannot wrap round to a small offset.
  std::uint64_t offset = KtxHeader::kSize + std::uint64_t(words[KEY_VALUE_BYTES]);
  // From here on offset stays at or below data.size(), which keeps the subtractions in the loop
  // from wrapping.
  if (offset > data.size()) {
    Log::Warn("KTX image '%s' has bad bytesOfKeyValueData or texture data", name);
    return {};
  }
  // Each level: its imageSize word, then every face padded to 4 bytes. An imageSize below what
  // the level needs would make the upload read past the image.
  std::vector<std::uint64_t> sources;
  std::vector<std::size_t> pictures;
  std::uint64_t faceBytes[kMaxImageLevels];
  std::uint64_t total = 0;
  for (int level = 0; level < levels; ++level) {
    const std::uint64_t needed =
        format.blockBytes == 0
            ? ImageBytes::RGBALevelBytes(width, height, level)
            : ImageBytes::BlockLevelBytes(width, height, level, format.blockBytes);
    // The order matters: the imageSize word may be read only once 4 bytes are known to be left.
    if (data.size() - offset < 4 || words.At(offset) < needed) {
      Log::Warn("KTX image '%s' has bad header or texture data", name);
      return {};
    }
    // The padding is counted and copied with the face: an imageSize of 10 takes 12 bytes in the
    // file and in the picture.
    faceBytes[level] = ImageBytes::RoundUp4(words.At(offset));
    offset += 4;
    // Dividing what is left avoids a product that could overflow. With 100 bytes left and 6 faces,
    // a face may take up to 16.
    if ((data.size() - offset) / std::uint64_t(faces) < faceBytes[level]) {
      Log::Warn("KTX image '%s' has bad header or texture data", name);
      return {};
    }
    // The imageSize words are left out of the picture. For a cube map with 64-byte faces and no
    // key data, the first level's sources are 68, 132 and on to 388, its pictures 0, 64 and on to
    // 320; the next level starts at source 456 and picture 384.
    for (int face = 0; face < faces; ++face) {
      sources.push_back(offset);
      pictures.push_back(std::size_t(total));
      offset += faceBytes[level];
      total += faceBytes[level];
    }
  }

  DecodedImage image;
  image.size = std::size_t(total);
  image.pixels.reset(static_cast<std::uint8_t*>(Z_AllocUninit(image.size)));
  // The faces of a level follow each other, so dividing by the face count gives the level: with 6
  // faces, entry 7 is face 1 of level 1.
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    std::memcpy(image.pixels.get() + pictures[i], data.data() + sources[i],
                std::size_t(faceBytes[i / std::size_t(faces)]));
  }
  image.pictures = std::move(pictures);
  image.width = int(width);
  image.height = int(height);
  // A plain image reports 0 layers, not 1.
  image.numLayers = faces == kMaxImageFaces ? kMaxImageFaces : 0;
  image.numMips = levels;
  image.blockFlag = format.flag;
  return image;
}

void LoadKTX(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t) {
  // The flags in bits are an input here, so the caller must have set them before the call.
  std::optional<std::string> data = ReadImageFile(name, (*bits & ImageFlags::CachedCube) != 0);
  if (!data) return;
  DeliverImage(DecodeKTX(name, *data), pic, width, height, numLayers, numMips, bits);
}
