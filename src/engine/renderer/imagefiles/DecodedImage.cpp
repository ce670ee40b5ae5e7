/*
 * Builds the results that decoders return and carries them between files and a reader's outputs. A
 * reader calls ReadImageFile, decodes the bytes, then calls DeliverImage, which turns a drop
 * message into Sys::Drop and gives up ownership of the pixels.
 */
#include "engine/renderer/imagefiles/DecodedImage.h"

#include <system_error>

#include "engine/core/System.h"
#include "engine/core/Zone.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/imagefiles/ImageFormats.h"

DecodedImage RGBAImage(HeapBlock pixels, int width, int height) {
  DecodedImage image;
  // Converted before multiplying, so the product is not computed in int.
  image.size = std::size_t(width) * std::size_t(height) * 4;
  image.pixels = std::move(pixels);
  image.pictures = {0};
  image.width = width;
  image.height = height;
  return image;
}

DecodedImage AllocateRGBA(int width, int height) {
  const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
  return RGBAImage(HeapBlock(static_cast<std::uint8_t*>(Z_Malloc(size))), width, height);
}

DecodedImage DropWith(std::string message) {
  DecodedImage image;
  image.dropMessage = std::move(message);
  return image;
}

std::optional<std::string> ReadImageFile(std::string_view name, bool fromHomePath) {
  std::error_code err;
  std::string data;
  if (fromHomePath) {
    FS::File file = FS::HomePath::OpenFile(name, FS::OpenMode::MODE_READ, err);
    if (!err) data = file.ReadAll(err);
  } else {
    data = FS::PakPath::ReadFile(name, err);
  }
  // Covers a failed open and a failed read alike. An empty file read without error gives an empty
  // string, not nullopt.
  if (err) return std::nullopt;
  return data;
}

void DeliverImage(DecodedImage&& image, std::uint8_t** pic, int* width, int* height, int* numLayers,
                  int* numMips, int* bits) {
  // Comes before the pixel test, because a result from DropWith has no pixels and would otherwise
  // pass as a quiet failure.
  if (!image.dropMessage.empty()) Sys::Drop(std::move(image.dropMessage));
  if (!image.pixels) return;
  if (image.pictures.size() > std::size_t(kMaxImagePictures)) {
    Sys::Error("DeliverImage: %d pictures do not fit the picture array", image.pictures.size());
  }
  // From here the caller owns the block through pic[0], whose offset is 0; the other entries point
  // into it and must not be freed.
  std::uint8_t* block = image.pixels.release();
  for (std::size_t i = 0; i < image.pictures.size(); ++i) pic[i] = block + image.pictures[i];
  *width = image.width;
  *height = image.height;
  *numLayers = image.numLayers;
  *numMips = image.numMips;
  *bits |= image.blockFlag;
}
