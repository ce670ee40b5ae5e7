// What a decoder makes of a file's bytes, and how a reader hands it out. Decoders never drop the
// game themselves: they return the drop's message, so that tests and fuzz targets can run them on
// any bytes; the reader drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Zone.h"

// A heap block released with free(), as the image registry releases pictures.
using HeapBlock = std::unique_ptr<std::uint8_t, ZoneFree>;

// The limit of pictures decoded to RGBA: fewer pixels than this, so that width × height × 4 also
// fits a positive 32-bit int.
constexpr std::uint64_t kMaxPicturePixels = 0x20000000;

struct DecodedImage {
  HeapBlock pixels;  // null when nothing was read
  std::size_t size = 0;
  // Offset in pixels of each picture, in the reader's pic order (level × faces + face).
  std::vector<std::size_t> pictures;
  int width = 0;
  int height = 0;
  int numLayers = 0;
  int numMips = 1;
  int blockFlag = 0;  // the ImageFlags block format of compressed data
  // Not empty: the game is dropped with this message (and there is no picture).
  std::string dropMessage;
};

// The RGBA picture of width × height that pixels holds, the one picture at offset 0.
DecodedImage RGBAImage(HeapBlock pixels, int width, int height);
// The same in a zeroed block.
DecodedImage AllocateRGBA(int width, int height);
DecodedImage DropWith(std::string message);

// The whole file from the loaded packages, or from the home path; nothing when it is missing or
// unreadable.
std::optional<std::string> ReadImageFile(std::string_view name, bool fromHomePath);

// Hands the picture to a reader's outputs (pic as ImageFormats.h describes), or drops the game.
void DeliverImage(DecodedImage&& image, std::uint8_t** pic, int* width, int* height, int* numLayers,
                  int* numMips, int* bits);
