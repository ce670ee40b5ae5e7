// The encoders of screenshots and video frames. Their input is width × height pixels of R, G, B
// bytes, rows from the bottom (as the GL reads them back). Both work in heap memory only and touch
// no shared state, so the render thread may run them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/renderer/imagefiles/DecodedImage.h"

// Encodes a JPEG of quality 90 without chroma subsampling into buffer; the bytes written, or 0
// after a warning when the buffer is too small or the library fails (the caller skips the frame).
int SaveJPGToBuffer(std::uint8_t* buffer, int bufferSize, int width, int height,
                    const std::uint8_t* pixels);

struct EncodedPNG {
  HeapBlock bytes;  // null when libpng failed
  std::size_t size = 0;
};
EncodedPNG EncodePNG(const std::uint8_t* pixels, int width, int height);

// Encodes and writes fileName under the home path; a failed encoding writes nothing. Main thread
// only (the filesystem).
void SavePNG(std::string_view fileName, const std::uint8_t* pixels, int width, int height);
