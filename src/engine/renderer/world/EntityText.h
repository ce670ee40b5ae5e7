// The map's entity text: the worldspawn keys the renderer reads when a world loads, and the token
// walk the cgame module makes through the whole text.
#pragma once

#include <string_view>

#include "engine/renderer/world/WorldImages.h"

struct shader_t;
struct world_t;

// What the load depends on, read from the renderer's settings by the caller, and the shader
// registry's calls (null in tests and the fuzzer, which run without GL).
struct WorldLoadSettings {
  float forceAmbient;  // above 0 the worldspawn colour is ignored
  float ambientScale;
  bool ignoreMapOverbright;
  bool deluxeMappingAvailable;
  // Remaps the shader of the old name to the new one.
  void (*remapShader)(const char* oldName, const char* newName, const char* timeOffset);
  // The shader of a surface (kind 2) or fog (kind 1); the default shader for a missing one.
  shader_t* (*findShader)(const char* name, int kind);
  float subdivisions = 4;           // r_subdivisions: the largest distance of a patch from its grid
  bool stitchCurves = true;         // r_stitchCurves: close the cracks between curved grids
  bool precomputedLighting = true;  // r_precomputedLighting: the map's lightmaps and grid
  bool texture3D = true;            // the GL makes 3D textures: the light grid's images
  WorldImageMaker images = {};
  // A fog shader's colour and depth for opaque; false leaves them zero (no registry).
  bool (*fogParms)(const char* name, float colour[3], float* depthForOpaque) = nullptr;
};

// Copies the override text (the ".ent" file) or, when it is empty, the lump's text into the hunk
// and reads the first entity's keys into world and rendererGlobals. Problems are warnings; the
// keys read before them stay.
void R_LoadEntities(world_t& world, std::string_view lump, std::string_view override,
                    const WorldLoadSettings& settings);

// The next token of the loaded world's text (line breaks allowed) into buffer, at most size - 1
// characters; at the end of the text it rewinds to the start and returns false.
bool R_GetEntityToken(char* buffer, int size);
