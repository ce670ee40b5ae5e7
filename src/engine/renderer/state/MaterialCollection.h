// What the front end hands the material system while the world's materials are generated: the
// draw surfaces it cannot draw (portals, and autosprite surfaces, rebuilt in every view) and the
// sky shaders it met.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/renderer/state/SceneRecords.h"

struct shader_t;

struct MaterialCollection {
  // R_AddDrawSurf collects while set.
  bool collecting = false;
  std::vector<drawSurf_t> portalSurfaces;
  std::vector<shader_t*> portalShaders;
  std::vector<shader_t*> skyShaders;
  // Added again to every view, drawn by the classic path.
  std::vector<drawSurf_t> viewSurfaces;
  // Set once the material system draws the world's surfaces: each view then adds only
  // viewSurfaces of the world.
  bool drawsWorld = false;
  // The whole world's bounds, which stand for each view's visible bounds then.
  float worldBounds[2][3] = {};
};
extern MaterialCollection materialCollection;

struct viewParameters_t;
// Generates the world's materials once per world from a scene's view parameters; filled during
// static initialisation when the material system is linked in, null otherwise.
extern void (*R_GenerateWorldMaterialsHook)(const viewParameters_t& parms);

// Command ids each surface descriptor holds: what shader finishing raised before the world
// loaded (a surface's stages with its depth and fog companions', a multiple of 4), at least 4.
uint32_t R_MaxSurfaceCommands();
