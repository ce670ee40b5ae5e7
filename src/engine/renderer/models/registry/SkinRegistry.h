// Skins: registered by name from skin files, each mapping model surface names to shaders, and
// the shader an MD3 surface is drawn with under one. Records live in the hunk until the renderer
// restarts. Main thread only.
#pragma once

#include <cstdint>

#include "engine/renderer/models/skins/SkinText.h"

struct mdvSurface_t;
struct shader_t;

constexpr int kMaxSkins = 1024;

struct skinSurface_t {
  char name[64];  // lower-cased
  shader_t* shader;
};

struct skinModel_t {
  char type[64];  // "md3_..." as written
  char model[64];
  int32_t hash;
};

struct skin_t {
  char name[64];
  int32_t numSurfaces;
  int32_t numModels;
  skinSurface_t* surfaces[kMaxSkinSurfaces];
  skinModel_t* models[kMaxSkinModels];
};

// Empties the table and makes skin 0, "<default skin>": one unnamed surface of the default
// shader.
void R_InitSkins();

// The handle of the skin file of that name (any case); 0 when it cannot be read or names no
// surface.
int RE_RegisterSkin(const char* name);

// Skin 0, with a warning, for a handle outside the table.
skin_t* R_GetSkinByHandle(int handle);

// The skin's shader for the surface; the surface's own for handles outside 1 to numSkins - 1,
// and the default shader, with a warning, when the skin names none for it.
shader_t* R_SkinShaderForSurface(int skinHandle, const mdvSurface_t* surface);

// The skin of a handle in 1 to numSkins - 1, else null (handle 0 included), without a warning.
const skin_t* R_SkinOfHandle(int handle);

// "listSkins": every skin and its surfaces' shaders.
void R_ListSkins_f();
