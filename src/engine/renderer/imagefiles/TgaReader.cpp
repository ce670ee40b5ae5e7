// TGA: uncompressed true colour (type 2), grey (type 3) and run-length true colour (type 10), with
// the header fields of Truevision TGA 2.0.
#include <cstring>

#include "engine/core/Format.h"
#include "engine/renderer/imagefiles/ImageBytes.h"
#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/renderer/imagefiles/ImageReaders.h"

namespace {

constexpr std::size_t kHeaderSize = 18;
constexpr int kTopLeftOrigin = 0x20;
// The top bit of a packet's first byte marks a run; the low seven bits hold the number of pixels
// less one.
constexpr int kRunPacket = 0x80;

// Writes pixels in file order, which runs from the bottom row up unless the origin is top-left.
class PixelCursor {
 public:
  // Keeps a pointer into the image's pixels, so they must be allocated already and stay in place
  // while the cursor is in use.
  PixelCursor(DecodedImage& image, bool topOrigin)
      : base_(image.pixels.get()),
        width_(image.width),
        height_(image.height),
        topOrigin_(topOrigin) {
    StartRow();
  }
  // Does not check for the end: the caller puts width * height pixels and no more.
  void Put(const std::uint8_t rgba[4]) {
    std::memcpy(out_, rgba, 4);
    out_ += 4;
    if (++column_ == width_) {
      column_ = 0;
      ++fileRow_;
      // There is no row to start after the last one; in a bottom-up file it would be row -1.
      if (fileRow_ < height_) StartRow();
    }
  }

 private:
  void StartRow() {
    // In a bottom-up file of 4 rows, file row 0 goes to picture row 3 and file row 3 to picture
    // row 0.
    const int row = topOrigin_ ? fileRow_ : height_ - 1 - fileRow_;
    out_ = base_ + std::size_t(row) * std::size_t(width_) * 4;
  }

  std::uint8_t* base_;
  std::uint8_t* out_ = nullptr;
  int width_;
  int height_;
  bool topOrigin_;
  int column_ = 0;
  int fileRow_ = 0;
};

// Colour is stored as blue, green, red and, with 4 bytes, alpha, so red and blue change places.
// Pixels without alpha of their own get alphaByte.
void ToRGBA(const std::uint8_t* in, int bytesPerPixel, std::uint8_t alphaByte,
            std::uint8_t rgba[4]) {
  if (bytesPerPixel == 1) {
    rgba[0] = rgba[1] = rgba[2] = in[0];
    rgba[3] = alphaByte;
    return;
  }
  rgba[0] = in[2];
  rgba[1] = in[1];
  rgba[2] = in[0];
  rgba[3] = bytesPerPixel == 4 ? in[3] : alphaByte;
}

}  // namespace

// Checks the header and the least possible data size before allocating, then feeds plain pixels or
// unpacked packets through one PixelCursor. Every failure ends in DropWith.
DecodedImage DecodeTGA(std::string_view name, std::string_view data, std::uint8_t alphaByte) {
  using namespace ImageBytes;
  const std::string truncated = Str::Format("TGA image '%s' is truncated", name);
  if (data.size() < kHeaderSize) return DropWith(truncated);
  const int idLength = Byte(data, 0);
  const int colorMapType = Byte(data, 1);
  const int imageType = Byte(data, 2);
  const int width = LoadLE16(data, 12);
  const int height = LoadLE16(data, 14);
  const int pixelSize = Byte(data, 16);
  const bool topOrigin = (Byte(data, 17) & kTopLeftOrigin) != 0;

  if (imageType != 2 && imageType != 3 && imageType != 10) {
    return DropWith(Str::Format(
        "TGA image '%s' has unsupported image type (%d). Only type 2 (uncompressed RGB), 3 (gray), "
        "and 10 (compressed RGB) TGA images supported",
        name, imageType));
  }
  if (colorMapType != 0) {
    return DropWith(Str::Format("TGA image '%s' has color map and not supported", name));
  }
  // Grey images pass here with any size; the later test holds them to 8, 24 or 32 bits, and ToRGBA
  // goes by that size, not by the image type.
  if (imageType != 3 && pixelSize != 24 && pixelSize != 32) {
    return DropWith(Str::Format(
        "TGA image '%s' has unsupported pixel size (%d). Only 32 or 24 bit images supported "
        "(except gray ones)",
        name, pixelSize));
  }
  // Both sides can reach 65535, whose product does not fit an int, so it is made in 64 bits.
  const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
  if (pixels == 0 || pixels >= kMaxPicturePixels) {
    return DropWith(Str::Format("TGA image '%s' has an invalid image size", name));
  }
  if (pixelSize != 8 && pixelSize != 24 && pixelSize != 32) {
    return DropWith(Str::Format("TGA image '%s' has illegal pixel_size (%d)", name, pixelSize));
  }
  const int bytesPerPixel = pixelSize / 8;

  // Checked before allocating: the pixels, or for run-length data the fewest packets (of 128
  // pixels each) that can cover them.
  std::size_t in = kHeaderSize + std::size_t(idLength);
  // An id field that runs past the end of the file gives 0 here instead of a wrapped difference.
  const std::uint64_t available = data.size() >= in ? data.size() - in : 0;
  // A run-length picture of 100x100 at 24 bits needs at least (10000 + 127) / 128 = 79 packets of
  // 1 + 3 bytes, so 316 bytes.
  const std::uint64_t least = imageType == 10 ? (pixels + 127) / 128 * (1 + bytesPerPixel)
                                              : pixels * std::uint64_t(bytesPerPixel);
  if (data.size() < in || available < least) return DropWith(truncated);

  DecodedImage image = AllocateRGBA(width, height);
  PixelCursor cursor(image, topOrigin);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  std::uint8_t rgba[4];
  // The check above covers every pixel of an uncompressed picture, so this loop needs none of its
  // own.
  if (imageType != 10) {
    for (std::uint64_t i = 0; i < pixels; ++i, in += std::size_t(bytesPerPixel)) {
      ToRGBA(bytes + in, bytesPerPixel, alphaByte, rgba);
      cursor.Put(rgba);
    }
    return image;
  }
  // Packets run across row ends; the last one is cut at the last pixel.
  for (std::uint64_t done = 0; done < pixels;) {
    // The check before the allocation covered only the fewest packets possible, so each packet's
    // header and pixels are checked again.
    if (in >= data.size()) return DropWith(truncated);
    const int header = bytes[in++];
    // A header of 0x83 repeats one stored pixel 4 times, and 0x03 is followed by 4 stored pixels.
    // With only 2 pixels left to fill, both are cut to 2.
    const std::uint64_t count = std::min<std::uint64_t>((header & 0x7f) + 1, pixels - done);
    const bool run = (header & kRunPacket) != 0;
    const std::uint64_t needed = (run ? 1 : count) * std::uint64_t(bytesPerPixel);
    if (data.size() - in < needed) return DropWith(truncated);
    for (std::uint64_t i = 0; i < count; ++i) {
      // A run converts its single pixel once and puts the same rgba again for the rest; other
      // packets convert a new pixel each time.
      if (i == 0 || !run) {
        ToRGBA(bytes + in, bytesPerPixel, alphaByte, rgba);
        in += std::size_t(bytesPerPixel);
      }
      cursor.Put(rgba);
    }
    done += count;
  }
  return image;
}

void LoadTGA(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t alphaByte) {
  std::optional<std::string> data = ReadImageFile(name, false);
  if (!data) return;
  DeliverImage(DecodeTGA(name, *data, alphaByte), pic, width, height, numLayers, numMips, bits);
}
