/*
 * Binds each format to its reader and runs one reader on a chosen file. The table serves as lookup
 * order and as an array indexed by kind, so reordering it means reordering ImageFormatKind too.
 */
#include "engine/renderer/imagefiles/ImageFormats.h"

#include "engine/core/Log.h"
#include "engine/renderer/imagefiles/ImageReaders.h"

// JPG and JPEG differ only in extension and share a reader.
constexpr std::array<imageFormat_t, std::size_t(ImageFormatKind::Count)> imageFormatTable = {{
    {ImageFormatKind::WebP, "webp", "WebP", LoadWebP, false},
    {ImageFormatKind::PNG, "png", "PNG", LoadPNG, false},
    {ImageFormatKind::TGA, "tga", "TGA", LoadTGA, false},
    {ImageFormatKind::JPG, "jpg", "JPEG", LoadJPG, false},
    {ImageFormatKind::JPEG, "jpeg", "JPEG", LoadJPG, false},
    {ImageFormatKind::DDS, "dds", "DDS", LoadDDS, false},
    {ImageFormatKind::CRN, "crn", "CRN", LoadCRN, true},
    {ImageFormatKind::KTX, "ktx", "KTX", LoadKTX, true},
}};

// Every kind has its row, at its own place.
static_assert([] {
  // A forgotten last row would be zero-filled and have kind WebP, so it fails here too.
  for (std::size_t i = 0; i < imageFormatTable.size(); ++i) {
    if (std::size_t(imageFormatTable[i].kind) != i) return false;
  }
  return true;
}());

void R_TryImageReader(std::string_view requestedName, std::string_view fileName,
                      const imageFormat_t& format, std::uint8_t** pic, int* width, int* height,
                      int* numLayers, int* numMips, int* bits) {
  Log::Debug("Found %s image candidate '%s': %s", format.name, requestedName, fileName);
  format.reader(fileName, pic, width, height, numLayers, numMips, bits, 255);
  // Readers leave pic[0] alone on failure, so the caller must pass it null for this test to work.
  if (pic[0] != nullptr) {
    Log::Debug("Found %d×%d %s image '%s': %s", *width, *height, format.name, requestedName,
               fileName);
  }
}
