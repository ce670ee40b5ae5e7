// Cube maps by name: a probe cached in the home path, six face files of one of three naming
// conventions (squared, mirrored and turned into the GL's face orientation), or one CRN or KTX file
// holding all six faces.
//
// Main thread only.
#pragma once

#include <string>

#include "engine/renderer/images/ImageParams.h"

struct image_t;
struct imageFormat_t;

// The cube of that name, made on first use; null when no source gives one.
image_t* R_FindCubeImage(const char* name, const imageParams_t& params);

// The cube from one file that holds six layers (read with alpha byte 0), or null.
image_t* R_LoadCubeMapFile(const char* name, const std::string& fileName,
                           const imageFormat_t& format, const imageParams_t& params);
