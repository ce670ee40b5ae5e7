// Making and releasing the renderer's images.
//
// FIXME: only what the built-in render targets need; the image registry (lookup, upload, the
// content images) replaces it.
//
// Main thread only.
#pragma once

#include "engine/renderer/gl/GLLoader.h"

struct image_t;

// How a new image is stored and sampled. pixels may be null.
struct ImageFormat {
  GLenum target;  // GL_TEXTURE_2D or GL_TEXTURE_3D
  GLenum internalFormat;
  GLenum format;
  GLenum type;
  GLenum filter;
  GLenum wrap;  // GL_CLAMP_TO_BORDER also gets a white border
};

// A new image of one level, listed with the renderer's images and bound on the active unit.
image_t* R_CreateImage(const char* name, int width, int height, int depth,
                       const ImageFormat& format, const void* pixels);

// Renderer start-up: lists the built-in images.
void R_InitImages();
// Deletes every image's texture (made non-resident first) and empties the lists.
void R_ShutdownImages();
