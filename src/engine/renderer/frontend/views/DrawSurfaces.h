// Draw surfaces: the one way a surface enters a view, with the 64-bit key the back end's batching
// relies on, and the sort of a view's surfaces by that key.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/renderer/state/SceneRecords.h"

struct shader_t;

// Sort key fields, lowest bit first: the draw surface's index in the frame (reversed for shaders
// sorted above kSortOpaque, so later translucent surfaces come first), the fog number, the entity
// number + 1 (0 the world), the lightmap number + 1 (0 none) and the shader's sorted position.
constexpr int kSortIndexBits = 16;
constexpr int kSortFogShift = 16, kSortFogBits = 13;
constexpr int kSortEntityShift = 29, kSortEntityBits = 10;
constexpr int kSortLightmapShift = 39, kSortLightmapBits = 9;
constexpr int kSortShaderShift = 48;
// Shaders sorted above this are drawn back to front among equals.
constexpr float kSortOpaque = 4;

uint64_t R_DrawSurfSortKey(int index, const shader_t& shader, int entityNumPlusOne, int lightmapNum,
                           int fogNum);

// Adds the surface for the current entity, with its depth and fog companions, and returns its
// index in the frame's draw surfaces; -1 when they are used up (the frame warns once).
int R_AddDrawSurf(int32_t* surface, shader_t* shader, int lightmapNum, int fogNum,
                  bool worldSurface, int portalNum);

// Sorts count draw surfaces in place by key; the companion links follow the surfaces they name.
// Keys are unique within a view. Allocation-free.
void R_SortDrawSurfs(drawSurf_t* surfaces, int count);
