// PNG through libpng, from memory, expanded to 8-bit RGBA.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/Zone.h"
#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/renderer/imagefiles/ImageReaders.h"
#include "engine/renderer/imagefiles/LibpngHandlers.h"

namespace {

enum class Outcome {
  Decoded,
  NoReadStruct,
  NoInfoStruct,
  FirstError,   // before the picture was allocated: no picture
  SecondError,  // while decoding rows: the picture so far is kept
  TooLarge,
  NotRGBA,
};

// Everything the decoding shares with libpng's callbacks and its error jump: plain data only.
struct PngRead {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t cursor;
  std::uint8_t alphaByte;
  std::uint64_t maxPixels;
  // Set right before the first row is read; it tells the error jump whether there is a picture to
  // keep.
  bool rowsStarted;
  bool interlaced;
  std::uint8_t* picture;
  png_bytepp rows;
  png_uint_32 width;
  png_uint_32 height;
};

// Hands libpng the next length bytes. A file that ends early becomes a libpng error, which does
// not return, so the copy never reads past the data.
void ReadData(png_structp png, png_bytep out, png_size_t length) {
  auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
  if (read->size - read->cursor < length) png_error(png, "read past the end of the data");
  std::memcpy(out, read->data + read->cursor, length);
  read->cursor += length;
}

// Frees what only the decoding needs. The picture stays in the record for DecodePNG to take over.
void Release(png_structp* png, png_infop* info, PngRead* read) {
  png_destroy_read_struct(png, info, nullptr);
  std::free(read->rows);
  read->rows = nullptr;
}

// After an error while decoding rows, the picture kept has zeros where no row was written. libpng
// writes the rows of a plain file whole, one after the other; every pass of an interlaced file
// writes into every row, so its picture is cleared beforehand.
void ClearRowsNotDecoded(png_structp png, PngRead* read) {
  if (read->interlaced) return;
  const std::size_t stride = std::size_t(read->width) * 4;
  // With 10 of 64 rows decoded, rows 10 to 63 are cleared. The limit to the height keeps the count
  // of rows left from wrapping.
  const png_uint_32 decoded = std::min(png_get_current_row_number(png), read->height);
  std::memset(read->picture + stride * decoded, 0, stride * (read->height - decoded));
}

// The frames between the setjmp here and libpng hold no object with a destructor.
Outcome Decode(PngRead* read) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, read, PNG_ErrorHandler, PNG_WarningHandler);
  if (png == nullptr) return Outcome::NoReadStruct;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return Outcome::NoInfoStruct;
  }
  // What is used after the jump is either in the record or, like png and info, not changed between
  // the setjmp and an error, so its value is still defined.
  if (setjmp(png_jmpbuf(png))) {
    // Has to come before Release, since the row number is asked of the structure that Release
    // destroys.
    if (read->rowsStarted) ClearRowsNotDecoded(png, read);
    Release(&png, &info, read);
    return read->rowsStarted ? Outcome::SecondError : Outcome::FirstError;
  }
  png_set_read_fn(png, read, ReadData);
  png_read_info(png, info);

  int bitDepth = 0;
  int colorType = 0;
  png_get_IHDR(png, info, &read->width, &read->height, &bitDepth, &colorType, nullptr, nullptr,
               nullptr);
  const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // The transformations from here to png_read_update_info bring every kind of PNG to four 8-bit
  // channels: 16-bit samples are cut to 8, palette and grey become RGB, and small grey samples are
  // widened.
  png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  // Alpha comes from one of three places: the file's tRNS chunk, the file's own alpha channel, or,
  // when it has neither, the caller's alphaByte in every pixel.
  if (hasTransparency) {
    png_set_tRNS_to_alpha(png);
  } else if ((colorType & PNG_COLOR_MASK_ALPHA) == 0) {
    png_set_filler(png, read->alphaByte, PNG_FILLER_AFTER);
  }
  if (bitDepth < 8 && (colorType & PNG_COLOR_MASK_PALETTE) == 0) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  // Makes libpng combine the passes of an interlaced file, so that png_read_image fills full rows
  // for either kind.
  png_set_interlace_handling(png);
  // Only after this call do the info fields, and so the row size checked below, describe the
  // converted output.
  png_read_update_info(png, info);
  png_get_IHDR(png, info, &read->width, &read->height, nullptr, nullptr, nullptr, nullptr, nullptr);

  const std::uint64_t pixels = std::uint64_t(read->width) * read->height;
  // The limit itself is refused too. This comes before any allocation, so a header with a huge
  // size costs no memory.
  if (pixels == 0 || pixels >= read->maxPixels) {
    Release(&png, &info, read);
    return Outcome::TooLarge;
  }
  const std::size_t stride = std::size_t(read->width) * 4;
  // The rows are laid out for 4 bytes a pixel, 400 for a width of 100; any other row size from
  // libpng would not fit them.
  if (png_get_rowbytes(png, info) != stride) {
    Release(&png, &info, read);
    return Outcome::NotRGBA;
  }
  read->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  const std::size_t bytes = stride * read->height;
  // An interlaced picture must start out as zeros, because ClearRowsNotDecoded leaves it alone.
  read->picture =
      static_cast<std::uint8_t*>(read->interlaced ? Z_Malloc(bytes) : Z_AllocUninit(bytes));
  read->rows = static_cast<png_bytepp>(Z_Malloc(sizeof(png_bytep) * read->height));
  for (png_uint_32 row = 0; row < read->height; ++row) {
    read->rows[row] = read->picture + stride * row;
  }
  // No libpng call lies between the allocations and this line, so an error seen as FirstError has
  // no picture to free.
  read->rowsStarted = true;
  png_read_image(png, read->rows);
  // Reads the chunks after the picture. An error here still counts as SecondError, though every
  // row has been decoded.
  png_read_end(png, nullptr);
  Release(&png, &info, read);
  return Outcome::Decoded;
}

}  // namespace

DecodedImage DecodePNG(std::string_view name, std::string_view data, std::uint8_t alphaByte,
                       std::uint64_t maxPixels) {
  PngRead read{};
  read.data = reinterpret_cast<const std::uint8_t*>(data.data());
  read.size = data.size();
  read.alphaByte = alphaByte;
  // A caller can lower the limit but not raise it above kMaxPicturePixels.
  read.maxPixels = std::min(maxPixels, kMaxPicturePixels);
  const Outcome outcome = Decode(&read);
  // Takes ownership before the outcome is looked at. The pointer is null for every outcome but
  // Decoded and SecondError.
  HeapBlock picture(read.picture);
  const char* version = png_get_libpng_ver(nullptr);
  switch (outcome) {
    case Outcome::Decoded:
      break;
    case Outcome::SecondError:
      Log::Warn("PNG image '%s' has second exception handler called [libpng v.'%s']", name,
                version);
      // A damaged file still gives a picture, with zeros where nothing was decoded.
      break;
    case Outcome::NoReadStruct:
      Log::Warn("PNG image '%s' has failed png_create_read_struct() [libpng v.'%s']", name,
                version);
      return {};
    case Outcome::NoInfoStruct:
      Log::Warn("PNG image '%s' has failed png_create_info_struct() [libpng v.'%s']", name,
                version);
      return {};
    case Outcome::FirstError:
      Log::Warn("PNG image '%s' has first exception handler called [libpng v.'%s']", name, version);
      return {};
    case Outcome::TooLarge:
      Log::Warn("PNG image '%s' has an invalid size %ux%u", name, read.width, read.height);
      return {};
    case Outcome::NotRGBA:
      Log::Warn("PNG image '%s' does not expand to 8-bit RGBA", name);
      return {};
  }
  return RGBAImage(std::move(picture), int(read.width), int(read.height));
}

void LoadPNG(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t alphaByte) {
  std::optional<std::string> data = ReadImageFile(name, false);
  if (!data) return;
  DeliverImage(DecodePNG(name, *data, alphaByte), pic, width, height, numLayers, numMips, bits);
}
