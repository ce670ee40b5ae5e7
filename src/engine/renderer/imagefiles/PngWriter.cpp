// PNG encoding through libpng into a growing heap buffer.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>

#include "engine/filesystem/FileHandles.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/imagefiles/LibpngHandlers.h"

namespace {

// What the encoding shares with libpng's callbacks and its error jump: plain data only.
struct PngWrite {
  const std::uint8_t* pixels;
  int width;
  int height;
  std::uint8_t* buffer;
  std::size_t size;
  std::size_t capacity;
  png_bytepp rows;
};

// Appends the chunk, growing the buffer: noisy pictures compress to more than their pixels.
void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
  if (write->capacity - write->size < length) {
    const std::size_t capacity = std::max(write->capacity * 2, write->size + length);
    auto* grown = static_cast<std::uint8_t*>(std::realloc(write->buffer, capacity));
    if (grown == nullptr) png_error(png, "out of memory for the encoded image");
    write->buffer = grown;
    write->capacity = capacity;
  }
  std::memcpy(write->buffer + write->size, data, length);
  write->size += length;
}

void FlushData(png_structp) {}

// The frames between the setjmp here and libpng hold no object with a destructor.
bool Encode(PngWrite* write) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, write, PNG_ErrorHandler, PNG_WarningHandler);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  const std::size_t stride = std::size_t(write->width) * 3;
  // Screenshots mostly compress to less than half; WriteData grows the buffer for the others.
  write->capacity = stride * std::size_t(write->height) / 2 + 1024;
  write->buffer = static_cast<std::uint8_t*>(std::malloc(write->capacity));
  write->rows =
      static_cast<png_bytepp>(std::malloc(sizeof(png_bytep) * std::size_t(write->height)));
  if (write->buffer == nullptr || write->rows == nullptr) png_error(png, "out of memory");
  png_set_write_fn(png, write, WriteData, FlushData);
  png_set_IHDR(png, info, png_uint_32(write->width), png_uint_32(write->height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int row = 0; row < write->height; ++row) {
    write->rows[row] =
        const_cast<std::uint8_t*>(write->pixels) + stride * std::size_t(write->height - 1 - row);
  }
  png_write_image(png, write->rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

EncodedPNG EncodePNG(const std::uint8_t* pixels, int width, int height) {
  PngWrite write{pixels, width, height, nullptr, 0, 0, nullptr};
  const bool representable =
      width > 0 && height > 0 && std::uint64_t(width) * std::uint64_t(height) * 3 < SIZE_MAX / 2;
  const bool encoded = representable && Encode(&write);
  std::free(write.rows);
  EncodedPNG png;
  png.bytes.reset(write.buffer);
  if (!encoded) {
    png.bytes.reset();
    return png;
  }
  png.size = write.size;
  return png;
}

void SavePNG(std::string_view fileName, const std::uint8_t* pixels, int width, int height) {
  const EncodedPNG png = EncodePNG(pixels, width, height);
  if (png.bytes) FS_WriteFile(fileName, png.bytes.get(), int(png.size));
}
