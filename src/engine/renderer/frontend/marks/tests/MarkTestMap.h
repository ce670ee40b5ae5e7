// The world the mark tests, the fuzz target and the benchmark project onto: one room (floor and
// walls), a flat patch, a flat triangle soup and a row of flat faces, one per shader that keeps
// marks off, with a fog volume around the plain one. Loaded without GL.
#pragma once

#include <cstring>
#include <deque>
#include <string>

#include "MapDescription.h"
#include "engine/core/MathVector.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/renderer/world/tests/WorldStart.h"

namespace MarkTest {

struct FlaggedShader {
  const char* name;
  uint32_t surfaceFlags;
  uint32_t contentFlags;
};
// What the shader scripts' surface parameters of these names set.
inline constexpr FlaggedShader kFlaggedShaders[] = {
    {"plain", 0, 0},       {"nomarks", 0x20, 0},     {"nooverlays", 0x20, 0},
    {"noimpact", 0x10, 0}, {"fog", 0, kContentsFog},
};
// Out of reach of marks on the floor, and the floor of theirs.
constexpr float kFlaggedZ = 40;
constexpr float kPatchZ = 32;
constexpr float kSoupZ = 64;

// The centre of the flagged face i (64 units square).
inline void FlaggedCentre(int i, vec3_t centre) {
  VectorSet(centre, 48 + 64 * float(i), 192, kFlaggedZ);
}

inline MapWriter::MapDescription Description() {
  MapWriter::MapDescription map;
  map.rooms.push_back({{{0, 0, 0}, {512, 256, 256}}, 0, "floor"});
  MapWriter::Patch patch;
  for (float y : {64.0f, 96.0f, 128.0f}) {
    for (float x : {256.0f, 288.0f, 320.0f}) patch.points.push_back({x, y, kPatchZ});
  }
  patch.shader = "patch";
  map.patches.push_back(patch);
  map.soups.push_back(
      {{{384, 64, kSoupZ}, {448, 64, kSoupZ}, {448, 128, kSoupZ}, {384, 128, kSoupZ}},
       {0, 1, 2, 0, 2, 3},
       "soup"});
  for (int i = 0; i < int(std::size(kFlaggedShaders)); ++i) {
    const float x0 = 16 + 64 * float(i), x1 = x0 + 64;
    map.faces.push_back(
        {{{{x0, 160, kFlaggedZ}, {x1, 160, kFlaggedZ}, {x1, 224, kFlaggedZ}, {x0, 224, kFlaggedZ}}},
         kFlaggedShaders[i].name});
  }
  map.fogs.push_back({{{8, 152, 32}, {88, 232, 48}}, "fogvolume"});
  return map;
}

// Every shader the map names, flagged as its name says.
inline shader_t* FindShader(const char* name, int) {
  static std::deque<shader_t> shaders;
  for (shader_t& shader : shaders) {
    if (std::strcmp(shader.name, name) == 0) return &shader;
  }
  shader_t& shader = shaders.emplace_back();
  std::strncpy(shader.name, name, sizeof(shader.name) - 1);
  for (const FlaggedShader& flagged : kFlaggedShaders) {
    if (std::strcmp(flagged.name, name) != 0) continue;
    shader.surfaceFlags = flagged.surfaceFlags;
    shader.contentFlags = flagged.contentFlags;
  }
  if (std::strcmp(name, "fogvolume") == 0) shader.contentFlags = kContentsFog;
  return &shader;
}

// A renderer start without GL and the map loaded as the world.
inline void LoadWorld(world_t& world) {
  R_RegisterLegacyCvars();
  WorldTest::StartRenderer();
  WorldLoadSettings settings = WorldTest::kSettings;
  settings.findShader = FindShader;
  R_LoadWorldFromBytes(world, "maps/marks.bsp", MapWriter::WriteBsp(Description()), "", settings,
                       nullptr);
  rendererGlobals.world = &world;
}

}  // namespace MarkTest
