// The surface table's entries for world surfaces (faces, curved grids, triangle soups), flares and
// sprite entities, and the flare list the flare entry fills.
//
// Back-end thread only.
#pragma once

#include <cstdint>

#include "engine/core/MathVector.h"

void Tess_SurfaceFace(const int32_t* surface);
void Tess_SurfaceGrid(const int32_t* surface);
void Tess_SurfaceTriangles(const int32_t* surface);
void Tess_SurfaceFlare(const int32_t* surface);
void Tess_SurfaceEntity(const int32_t* surface);

// A flare a view saw: where on the window, how bright, and since when.
struct flare_t {
  flare_t* next;
  const void* surface;
  int sceneNumber;
  bool inPortal;
  int addedFrame;
  bool visible;
  int fadeTime;  // view milliseconds
  int fogNum;
  vec3_t color;
  int windowX, windowY;
  float eyeZ;
};
constexpr int kMaxFlares = 256;

// Forgets every flare; for a new world, whose surfaces the records would name.
void R_ClearFlares();
// The head of the active list, most recently added first.
const flare_t* R_ActiveFlares();
