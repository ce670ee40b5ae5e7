// How images are sampled: the texture mode (the filters of default-filter images, "r_textureMode"),
// the filters and wraps an image's types give, and, with bindless textures, the sampler object
// each texture's handle is made with. A handle fixes its sampler's state, so a texture that has
// one is never given texture parameters again: a new mode gets it a new sampler and handle.
//
// Only the thread that holds the context calls it.
#pragma once

#include <string_view>

#include "engine/renderer/gl/GLLoader.h"

struct image_t;

struct TextureModeFilters {
  GLenum minFilter;
  GLenum magFilter;
};
// What later default-filter uploads get.
extern TextureModeFilters textureMode;

// Back to GL_LINEAR_MIPMAP_NEAREST / GL_LINEAR, the mode of a start until its first frame applies
// "r_textureMode".
void R_ResetTextureMode();

// Applies a mode by its GL name (any case) to every default-filter image and later uploads; an
// unknown name warns "bad filter name" and changes nothing.
void GL_TextureMode(std::string_view mode);

// Gives the bound image the filters and wraps of its types, warning about values outside them;
// with bindless textures its sampler gets them too.
void GL_SetImageSampling(image_t& image);

// Releases the image's sampler and its handle's residency; the texture itself stays.
void GL_ReleaseImageSampling(image_t& image);
