/*
 * Warns about a CRN file that could be read and leaves every output as the caller set it.
 */
#include "engine/core/Log.h"
#include "engine/renderer/imagefiles/DecodedImage.h"
#include "engine/renderer/imagefiles/ImageReaders.h"

void LoadCRN(std::string_view name, std::uint8_t**, int*, int*, int*, int*, int*, std::uint8_t) {
  if (!ReadImageFile(name, false)) return;
  Log::Warn("CRN image '%s' is not supported in this build", name);
}
