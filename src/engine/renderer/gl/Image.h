// The image record: one per GL texture of the renderer, made by the image registry in the hunk and
// never freed one by one; the state cache binds it. Its Texture is the bindless side of it.
//
// Read and written by the thread that holds the context.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/renderer/gl/GLLoader.h"

// With the terminating NUL.
constexpr int kMaxImageName = 64;

// 0 follows the texture mode and the anisotropy (mipmapped).
enum class FilterType : int32_t { DEFAULT, LINEAR, NEAREST };

// As "listImages" labels them: "rept", "clmp", "eclmp" (both clamp to the edge), then the border
// clamps "1clmp", "0clmp" and "a0clmp" with opaque white, opaque black and transparent black.
enum class WrapType : int32_t {
  REPEAT,
  CLAMP,
  EDGE_CLAMP,
  ONE_CLAMP,
  ZERO_CLAMP,
  ALPHA_ZERO_CLAMP
};
constexpr int kWrapTypes = 6;

// The bindless side of a texture: its handle and residency.
struct Texture {
  GLuint glTexture;
  GLuint64 bindlessHandle;
  bool hasBindlessHandle;
  GLenum glTarget;
  bool resident;
  // With bindless textures, the sampler object the handle is made with: a handle fixes the
  // sampler state it was made with, so a new filter mode needs a new sampler and handle. 0 else.
  GLuint glSampler;

  // Asks the GL for the handle of the texture (with its sampler) and keeps it; a handle of 0
  // drops the game.
  GLuint64 GenBindlessHandle();
};

struct image_t {
  char name[kMaxImageName];  // the hash key
  GLenum glTarget;           // GL_TEXTURE_2D, GL_TEXTURE_3D or GL_TEXTURE_CUBE_MAP
  GLuint glTexture;
  Texture* texture;
  uint16_t width, height;  // of the source pixels
  uint16_t layerCount;     // 1; the depth of a 3D image; 6 for a cube map
  uint16_t uploadedWidth, uploadedHeight;
  int32_t lastUseFrame;  // the frame whose list last bound it
  GLenum internalFormat;
  uint32_t flags;  // ImageFlags
  FilterType filter;
  WrapType wrapS, wrapT;
  image_t* hashNext;  // in the registry's name hash
};

// Textures made resident, oldest first; GL_BindToTMU evicts from the end when the driver runs out
// of room.
extern std::vector<Texture*> residentTextures;
