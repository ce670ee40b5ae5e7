// The image file formats the renderer reads, one reader per format, and the call that tries one.
//
// The lookup (the image registry) walks imageFormatTable in order and calls R_TryImageReader for
// the file it chose. Main thread only: readers read through the filesystem.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/renderer/imagefiles/ImageFlags.h"

// The most pictures a reader returns: one per mip level and cube face.
constexpr int kMaxImageLevels = 16;
constexpr int kMaxImageFaces = 6;
constexpr int kMaxImagePictures = kMaxImageLevels * kMaxImageFaces;

// Reads the file name. On success pic[0] owns one heap block (released with free()) holding every
// picture: for TGA, PNG, JPEG and WebP one RGBA picture of width × height, rows from the top; for
// DDS, KTX and CRN pic[level × faces + face] points at each level and face (pic has room for
// kMaxImagePictures). numLayers is 0 for a plain 2D image, 6 for a cube map, the depth of a
// volume; numMips counts the levels. bits carries the request's flags in and the block-format flag
// out. alphaByte is the alpha of formats without one. A failure leaves pic[0] null and the other
// outputs as they were; TGA problems and a JPEG of a bad size drop the game (Sys::Drop).
using imageReader_t = void (*)(std::string_view name, std::uint8_t** pic, int* width, int* height,
                               int* numLayers, int* numMips, int* bits, std::uint8_t alphaByte);

enum class ImageFormatKind { WebP, PNG, TGA, JPG, JPEG, DDS, CRN, KTX, Count };

struct imageFormat_t {
  ImageFormatKind kind;
  const char* ext;   // without the dot
  const char* name;  // for log lines
  imageReader_t reader;
  bool cubeFile;  // one file holds all six faces of a cube map (the cube-map lookup tries it)
};

// In lookup order: the lookup tries the rows in this order.
extern const std::array<imageFormat_t, std::size_t(ImageFormatKind::Count)> imageFormatTable;

// Reads fileName with format's reader (alpha byte 255) for the image requestedName, logging the
// candidate and, with a picture, its size at debug level.
void R_TryImageReader(std::string_view requestedName, std::string_view fileName,
                      const imageFormat_t& format, std::uint8_t** pic, int* width, int* height,
                      int* numLayers, int* numMips, int* bits);
