// The decisions of an image's upload that need no GL calls: how many carried levels it drops and
// which GL formats it gets.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/images/ImageParams.h"

struct image_t;

// How many levels picmip, the dimension limits and fit-to-screen take from an image of the
// image's size (not yet bounded by the levels it carries). With "r_imageFitScreen" 0 a FitScreen
// image becomes NoPicmip.
int R_ImageDropCount(image_t& image, const imageParams_t& params);

struct UploadFormat {
  GLenum internalFormat;
  GLenum format;  // of the pixels given
  GLenum type;
  int blockBytes;  // of a 4×4 block; 0 for texels
};

// The internal format of the image's flags on this GL, warning where the GL lacks one. opaque
// says every texel given has alpha 255 (false without pixels).
UploadFormat R_ChooseUploadFormat(const image_t& image, bool opaque);

// Whether an internal format has alpha (the image then gets HasAlpha).
bool R_FormatHasAlpha(GLenum internalFormat);
