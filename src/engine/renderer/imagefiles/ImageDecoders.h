// The decoders behind the readers: a file's bytes in, a DecodedImage out. name is only used in
// messages. Warnings are logged here; a drop comes back as the result's message.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/renderer/imagefiles/DecodedImage.h"

DecodedImage DecodeTGA(std::string_view name, std::string_view data, std::uint8_t alphaByte);
DecodedImage DecodeDDS(std::string_view name, std::string_view data);
DecodedImage DecodeKTX(std::string_view name, std::string_view data);
// maxPixels bounds the picture below kMaxPicturePixels (fuzz targets keep it small).
DecodedImage DecodePNG(std::string_view name, std::string_view data, std::uint8_t alphaByte,
                       std::uint64_t maxPixels = kMaxPicturePixels);
DecodedImage DecodeJPG(std::string_view name, std::string_view data,
                       std::uint64_t maxPixels = kMaxPicturePixels);
DecodedImage DecodeWebP(std::string_view name, std::string_view data,
                        std::uint64_t maxPixels = kMaxPicturePixels);
