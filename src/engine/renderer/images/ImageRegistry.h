// The image registry: every GL texture of the renderer as an image record, in the list (creation
// order, for listing, texture-mode changes and shutdown) and in a 4096-bucket name hash that the
// 2D and cube-map lookups share. Records live in the hunk until the renderer shuts down.
//
// Main thread only; callers that make GL objects synchronise with the render thread first.
#pragma once

#include <cstdint>

#include "engine/renderer/images/ImageHash.h"
#include "engine/renderer/images/ImageParams.h"

struct image_t;

// A zeroed record with its Texture and a GL texture name, 2D with one layer, appended to the
// list and, with linkIntoHash, found by name from now on. A name of more than 63 characters
// drops the game.
image_t* R_AllocImage(const char* name, bool linkIntoHash);

// The 2D image of that name, loaded through the image file formats on first use; null when no
// file gives one (or it holds layers). A second request returns the first image whatever its
// parameters, warning when their picmip or wrap differ.
image_t* R_FindImageFile(const char* name, imageParams_t params);

// The size of the first image of the shader's first stage.
void RE_GetTextureSize(int shaderHandle, int* width, int* height);

// Renderer start-up: empties the hash and the lists and makes the built-in images.
void R_InitImages();
// Makes resident handles non-resident, deletes every texture and its sampler, empties the lists.
void R_ShutdownImages();
