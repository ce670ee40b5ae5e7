// The material system's records: a material (the surface stages drawn with one program, GL state
// and buffer pair), the draw command of one surface stage, the three packs of materials by shader
// sort, and what the material system keeps of each world draw surface per stage.
//
// Built on the main thread while the world's materials are generated; read by the back end.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/renderer/shaders/records/ShaderLimits.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"

class GLShader;
struct bspFog_t;
struct IBO;
struct Texture;
struct VBO;

// Shared with the GLSL programs as defines of the same names.
constexpr uint32_t kMaterialMaxViews = 10;
constexpr uint32_t kMaterialMaxFrames = 2;
constexpr uint32_t kMaterialMaxViewFrames = kMaterialMaxViews * kMaterialMaxFrames;
constexpr uint32_t kMaxSurfaceCommandBatches = 4096;
constexpr uint32_t kMaxCommandCounters = 64;
// Surface commands are culled and compacted in batches of this many.
constexpr uint32_t kSurfaceCommandBatchSize = 64;
constexpr uint32_t kMaterialPacks = 3;

// What a draw command hands the GL's indirect draw; baseInstance is the surface stage's slot in
// the materials buffer.
struct IndirectCompactCommand {
  uint32_t count;
  uint32_t firstIndex;
  uint32_t baseInstance;
};

struct DrawCommand {
  IndirectCompactCommand cmd;
  uint32_t materialsSSBOOffset;
  // Every texture its stage binds, made resident before the material draws.
  std::vector<Texture*> textures;
};

// The compile macros a material's program is chosen with.
struct MaterialMacros {
  bool tcGenEnvironment = false;
  bool tcGenLightmap = false;
  bool depthFade = false;
  bool bspSurface = false;
  bool deluxeMapping = false;
  bool gridLighting = false;
  bool gridDeluxeMapping = false;
  bool heightMapInNormalMap = false;
  bool reliefMapping = false;
  bool normalScale = false;
  bool specularMapping = false;
  bool physicalMapping = false;

  bool operator==(const MaterialMacros&) const = default;
};

struct Material {
  uint32_t staticMaterialsSSBOOffset = 0;  // words
  uint32_t dynamicMaterialsSSBOOffset = 0;
  uint32_t totalDrawSurfCount = 0;
  uint32_t totalStaticDrawSurfCount = 0;
  uint32_t totalDynamicDrawSurfCount = 0;
  uint32_t currentDrawSurfCount = 0;
  uint32_t currentStaticDrawSurfCount = 0;
  uint32_t currentDynamicDrawSurfCount = 0;
  uint32_t globalID = 0;
  uint32_t surfaceCommandBatchOffset = 0;
  uint32_t surfaceCommandBatchCount = 0;
  uint32_t id = 0;  // within its pack
  // It must come after material syncMaterial of its pack: a later stage of a surface.
  bool useSync = false;
  uint32_t syncMaterial = 0;

  uint32_t stateBits = 0;  // without the alpha test, which is a uniform
  MaterialBinder binder = nullptr;
  uint32_t program = 0;  // the GL program of the chosen permutation; 0 forms no material
  GLShader* shader = nullptr;
  // Words of one surface stage's record in the materials buffer (struct plus padding).
  uint32_t stride = 0;
  int deformIndex = 0;
  MaterialMacros macros;
  bool vertexColour = false;
  faceCull_t cullType = faceCull_t::FRONT_SIDED;
  uint32_t sort = 0;  // pack number
  bool polygonOffset = false;
  VBO* vbo = nullptr;
  IBO* ibo = nullptr;
  const bspFog_t* fog = nullptr;

  // Indexes into the material system's world surfaces.
  std::vector<uint32_t> drawSurfs;
  std::vector<DrawCommand> drawCommands;
  bool texturesResident = false;
  std::vector<Texture*> textures;
};

// Whether two materials draw with one program, GL state and buffer pair.
bool R_MaterialsEqual(const Material& a, const Material& b);

struct MaterialPack {
  float fromSort;
  float toSort;
  std::vector<Material> materials;
};

// What the material system keeps of one world draw surface, per stage of its shader.
struct MaterialSurfaceData {
  uint32_t materialsSSBOOffset[kMaxShaderStages];
  bool initialized[kMaxShaderStages];
  uint32_t materialIDs[kMaxShaderStages];
  uint32_t materialPackIDs[kMaxShaderStages];
  bool dynamicStage[kMaxShaderStages];
  uint32_t drawCommandIDs[kMaxShaderStages];
};
