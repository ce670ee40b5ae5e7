// The image record as the state cache binds it, and the textures made resident for bindless use.
//
// FIXME: only the fields the state cache, the framebuffers and the render targets read; the image
// registry gives the record the rest.
//
// Read and written by the thread that holds the context.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/renderer/gl/GLLoader.h"

constexpr int kMaxImageName = 64;

// A texture's bindless handle and whether it is resident.
struct Texture {
  GLuint64 bindlessHandle;
  bool resident;
};

struct image_t {
  char name[kMaxImageName];
  GLenum type;  // the GL target
  GLuint texnum;
  uint16_t width, height;
  uint16_t uploadWidth, uploadHeight;
  int frameUsed;  // the frame whose list last bound it
  Texture texture;
};

// Textures made resident, oldest first; GL_BindToTMU evicts from the end when the driver runs out
// of room.
extern std::vector<Texture*> residentTextures;
