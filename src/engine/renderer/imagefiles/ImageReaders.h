// The readers of the image format table (ImageFormats.h gives their calling convention). Each
// reads its file whole from the loaded packages; a missing or unreadable file is silent.
#pragma once

#include <cstdint>
#include <string_view>

// Uncompressed and run-length true colour (types 2, 10) and grey (type 3); problems drop the game.
void LoadTGA(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t alphaByte);
// Block-compressed or 32-bit uncompressed levels, cube maps and volumes; the bytes as stored.
void LoadDDS(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t alphaByte);
// KTX 1.1 in either byte order: RGBA8 or block-compressed, levels and cube maps; from the home path
// when bits holds ImageFlags::CachedCube.
void LoadKTX(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t alphaByte);
void LoadPNG(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t alphaByte);
void LoadJPG(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t alphaByte);
void LoadWebP(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
              int* numMips, int* bits, std::uint8_t alphaByte);
// FIXME: the crunch decoder is not packaged for Debian, so a CRN file only warns that it is not
// supported and gives no picture.
void LoadCRN(std::string_view name, std::uint8_t** pic, int* width, int* height, int* numLayers,
             int* numMips, int* bits, std::uint8_t alphaByte);
