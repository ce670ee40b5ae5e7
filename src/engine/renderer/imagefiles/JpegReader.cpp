// JPEG through libjpeg-turbo, from memory, to RGBA with opaque alpha.
#include <climits>

#include "engine/core/Format.h"
#include "engine/core/Log.h"
#include "engine/core/Zone.h"
#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/LibjpegHandlers.h"

namespace {

enum class Outcome { Decoded, LibraryError, BadFormat };

// The most rows libjpeg delivers from one call (an MCU row of 2:1 vertical sampling).
constexpr JDIMENSION kRowsPerCall = 16;

// What the decoding shares with its error jump: plain data only.
struct JpegRead {
  const std::uint8_t* data;
  std::size_t size;
  std::uint64_t maxPixels;
  std::uint8_t* picture;
  JDIMENSION width;
  JDIMENSION height;
  int components;  // colour components of the output, the alpha byte not counted
  JpegErrorManager errors;
  jpeg_decompress_struct info;
};

bool ValidSize(const JpegRead& read) {
  const std::uint64_t pixels = std::uint64_t(read.width) * read.height;
  return pixels != 0 && pixels * 4 <= std::uint64_t(INT_MAX) && pixels < read.maxPixels &&
         read.components == 3;
}

// The frames between the setjmp here and libjpeg hold no object with a destructor.
Outcome Decode(JpegRead* read) {
  jpeg_decompress_struct& info = read->info;
  info.err = JPEG_InitErrorManager(&read->errors);
  if (setjmp(read->errors.errorPoint)) {
    jpeg_destroy_decompress(&info);
    std::free(read->picture);
    read->picture = nullptr;
    return Outcome::LibraryError;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, read->data, static_cast<unsigned long>(read->size));
  jpeg_read_header(&info, TRUE);
  // libjpeg-turbo converts to RGB with an alpha byte of 255 itself, in one pass.
  info.out_color_space = JCS_EXT_RGBA;
  // The size is checked before decompression starts: a progressive file is read whole into
  // buffers of its size then.
  jpeg_calc_output_dimensions(&info);
  read->width = info.output_width;
  read->height = info.output_height;
  read->components = info.output_components - 1;
  if (!ValidSize(*read)) {
    jpeg_destroy_decompress(&info);
    return Outcome::BadFormat;
  }
  jpeg_start_decompress(&info);
  const std::size_t pixels = std::size_t(read->width) * read->height;
  // Not cleared first: the library writes every row, a cut file's missing ones too.
  read->picture = static_cast<std::uint8_t*>(Z_AllocUninit(pixels * 4));
  const std::size_t stride = std::size_t(read->width) * 4;
  // As many rows a call as the library decodes at once.
  JSAMPROW rows[kRowsPerCall];
  while (info.output_scanline < info.output_height) {
    const JDIMENSION first = info.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info.output_height - first);
    for (JDIMENSION i = 0; i < count; ++i) rows[i] = read->picture + stride * (first + i);
    jpeg_read_scanlines(&info, rows, count);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return Outcome::Decoded;
}

}  // namespace

DecodedImage DecodeJPG(std::string_view name, std::string_view data, std::uint64_t maxPixels) {
  JpegRead read{};
  read.data = reinterpret_cast<const std::uint8_t*>(data.data());
  read.size = data.size();
  read.maxPixels = std::min(maxPixels, kMaxPicturePixels);
  const Outcome outcome = Decode(&read);
  if (outcome == Outcome::LibraryError) {
    Log::Warn("JPG image '%s' cannot be decoded: %s", name, read.errors.message);
    return {};
  }
  if (outcome == Outcome::BadFormat) {
    const std::uint64_t bytes = std::uint64_t(read.width) * read.height * 4;
    return DropWith(Str::Format("JPG image '%s' has an invalid format: %dx%d*4=%d, components: %d",
                                name, read.width, read.height, bytes, read.components));
  }
  return RGBAImage(HeapBlock(read.picture), int(read.width), int(read.height));
}

void LoadJPG(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t) {
  std::optional<std::string> data = ReadImageFile(name, false);
  if (!data) return;
  DeliverImage(DecodeJPG(name, *data), pic, width, height, numLayers, numMips, bits);
}
