// Loading pixels by image name through the format table: the extension given, then every format's
// extension in table order (the earliest package wins, "dds/" as a fall-back directory), then the
// same for the name without its extension. The cube-map lookup walks the same candidates. No image
// is made here.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/renderer/imagefiles/DecodedImage.h"
#include "engine/renderer/imagefiles/ImageFormats.h"
#include "engine/renderer/images/ImageParams.h"

// What a reader gave; the first picture owns the block, released with the record.
struct ImagePixels {
  std::uint8_t* pic[kMaxImagePictures] = {};
  int width = 0;
  int height = 0;
  int numLayers = 0;
  int numMips = 0;
  HeapBlock block;

  bool Loaded() const { return pic[0] != nullptr; }
};

// Reads fileName with format's reader (alpha byte 255) for the image requestedName, from a copy
// of the caller's flags: a reader adds its block format to the copy, which params.flags takes only
// with a picture, so that every attempt starts from the caller's flags.
bool R_ReadImageFile(const char* requestedName, const std::string& fileName,
                     const imageFormat_t& format, ImagePixels& pixels, imageParams_t& params);
// The same for a file that holds a whole cube map, without the candidate's log lines and with
// alpha byte 0.
bool R_ReadCubeMapFile(const std::string& fileName, const imageFormat_t& format,
                       ImagePixels& pixels, imageParams_t& params);

// Loads the image's pixels; a null name warns "NULL parameter for R_LoadImage".
void R_LoadImage(const char* name, ImagePixels& pixels, imageParams_t& params);

// Says whether the file gave the image; the walk over the candidates stops when one does.
using ImageFileAttempt = std::function<bool(const std::string& fileName, const imageFormat_t&)>;

// Tries the files that may hold the image name, in lookup order: name itself when its extension is
// a format's and a package holds it, then the file R_FindImageLoader chooses for name, then the one
// it chooses for the name without its extension. Only the first of them is tried past a failure.
// cubeFilesOnly keeps to the formats that hold a whole cube map, without the "dds/" directory.
bool R_TryImageFiles(const char* name, bool cubeFilesOnly, const ImageFileAttempt& attempt);

// The format whose file name + "." + extension the earliest package holds (ties keep the earlier
// row), or whose "dds/" file exists when no package holds one; prefix is the directory that goes
// with the row returned ("" or "dds/"). Null when there is none.
const imageFormat_t* R_FindImageLoader(const std::string& name, std::string& prefix);
