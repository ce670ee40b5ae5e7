// JPEG encoding through libjpeg-turbo into the caller's buffer.
#include "engine/core/Log.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/imagefiles/LibjpegHandlers.h"

namespace {

constexpr int kQuality = 90;
// Rows handed to the library a call: one MCU row of the tallest sampling.
constexpr JDIMENSION kRowsPerCall = 16;

// What the encoding shares with its callbacks and error jump: plain data only.
struct JpegWrite {
  std::uint8_t* buffer;
  int bufferSize;
  int width;
  int height;
  const std::uint8_t* pixels;
  bool bufferFull;
  JpegErrorManager errors;
  jpeg_destination_mgr destination;
  jpeg_compress_struct info;
};

JpegWrite& WriteOf(j_compress_ptr info) { return *static_cast<JpegWrite*>(info->client_data); }

void InitDestination(j_compress_ptr info) {
  JpegWrite& write = WriteOf(info);
  write.destination.next_output_byte = write.buffer;
  write.destination.free_in_buffer = std::size_t(write.bufferSize);
}

// Called when the buffer is full and more is to come: the frame is given up.
boolean EmptyOutputBuffer(j_compress_ptr info) {
  JpegWrite& write = WriteOf(info);
  write.bufferFull = true;
  std::longjmp(write.errors.errorPoint, 1);
}

void TermDestination(j_compress_ptr) {}

// The frames between the setjmp here and libjpeg hold no object with a destructor.
int Encode(JpegWrite* write) {
  jpeg_compress_struct& info = write->info;
  info.err = JPEG_InitErrorManager(&write->errors);
  info.client_data = write;
  if (setjmp(write->errors.errorPoint)) {
    jpeg_destroy_compress(&info);
    return -1;
  }
  jpeg_create_compress(&info);
  write->destination.init_destination = InitDestination;
  write->destination.empty_output_buffer = EmptyOutputBuffer;
  write->destination.term_destination = TermDestination;
  info.dest = &write->destination;
  info.image_width = JDIMENSION(write->width);
  info.image_height = JDIMENSION(write->height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kQuality, TRUE);
  info.comp_info[0].h_samp_factor = 1;
  info.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  const std::size_t stride = std::size_t(write->width) * 3;
  JSAMPROW lines[kRowsPerCall];
  while (info.next_scanline < info.image_height) {
    const JDIMENSION first = info.next_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kRowsPerCall, info.image_height - first);
    for (JDIMENSION i = 0; i < count; ++i) {
      const std::size_t row = std::size_t(write->height) - 1 - (first + i);
      lines[i] = const_cast<std::uint8_t*>(write->pixels) + stride * row;
    }
    jpeg_write_scanlines(&info, lines, count);
  }
  jpeg_finish_compress(&info);
  const int written = write->bufferSize - int(write->destination.free_in_buffer);
  jpeg_destroy_compress(&info);
  return written;
}

}  // namespace

int SaveJPGToBuffer(std::uint8_t* buffer, int bufferSize, int width, int height,
                    const std::uint8_t* pixels) {
  JpegWrite write{};
  write.buffer = buffer;
  write.bufferSize = std::max(bufferSize, 0);
  write.width = width;
  write.height = height;
  write.pixels = pixels;
  const int written = Encode(&write);
  if (written >= 0) return written;
  if (write.bufferFull) {
    Log::Warn("Output buffer for encoded JPEG image has insufficient size of %d bytes", bufferSize);
  } else {
    Log::Warn("JPEG encoding failed: %s", write.errors.message);
  }
  return 0;
}
