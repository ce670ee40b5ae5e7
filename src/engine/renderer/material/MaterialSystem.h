// The material system: the static world gathered once per world into materials, each drawn with
// one indirect multi-draw from GPU-culled commands.
//
// Generated on the main thread after R_SyncRenderThread (the back end is idle then); drawn on the
// back-end thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/MathVector.h"
#include "engine/renderer/material/MaterialCulling.h"
#include "engine/renderer/material/MaterialRecords.h"
#include "engine/renderer/state/SceneRecords.h"

struct viewParameters_t;

// A GL buffer of the material system and its size.
struct MaterialBuffer {
  uint32_t name = 0;
  uint64_t bytes = 0;
};

struct MaterialSystem {
  bool generatedWorldCommandBuffer = false;
  bool generatingWorldCommandBuffer = false;
  // Set when this world is too large for the material system: the classic path draws it.
  bool worldFallback = false;
  vec3_t worldBounds[2] = {};
  MaterialPack materialPacks[kMaterialPacks] = {{2, 2, {}}, {3, 4, {}}, {5, 22, {}}};

  // Copies of the world's draw surfaces of the generation view, companions linked among them;
  // surfaceData[i] is drawSurfs[i]'s, which points at it when the material system draws it.
  std::vector<drawSurf_t> drawSurfs;
  std::vector<MaterialSurfaceData> surfaceData;
  // The draw surfaces with a dynamic stage, rewritten every frame.
  std::vector<uint32_t> dynamicDrawSurfs;

  uint32_t totalDrawSurfs = 0;  // without the companions
  uint32_t totalBatchCount = 0;
  uint32_t surfaceCommandsCount = 0;
  uint32_t materialsWords = 0;  // the materials buffer
  uint32_t dynamicDrawSurfsOffset = 0;
  uint32_t dynamicDrawSurfsSize = 0;
  // Command ids a surface descriptor holds, as the world's programs were built with.
  uint32_t maxSurfaceCommands = 0;

  MaterialBuffer materialsSSBO;
  MaterialBuffer surfaceDescriptorsSSBO;
  MaterialBuffer surfaceCommandsSSBO;
  MaterialBuffer culledCommandsSSBO;
  MaterialBuffer surfaceBatchesUBO;
  MaterialBuffer atomicCommandCountersBuffer;
  // With r_materialDebug: what the main view's culling found for each surface command.
  MaterialBuffer debugSSBO;
  // Copies of the portal draw surfaces, and their records for every view and frame.
  std::vector<drawSurf_t> portalSurfaces;
  MaterialBuffer portalSurfacesSSBO;
  const void* portalSurfacesMapping = nullptr;

  uint32_t currentFrame = 0;
  uint32_t nextFrame = 1;
  FrozenMaterialViews frozenViews;
  std::vector<Material*> renderedMaterials;

  uint32_t MaterialCount() const;
};
extern MaterialSystem materialSystem;

// Gathers the world's materials from every world surface seen from parms' origin; logs what it
// made, or why the classic path keeps drawing the world.
void R_GenerateWorldMaterials(const viewParameters_t& parms);
// Forgets the world's materials (a new world, or the renderer stops).
void R_ShutdownMaterialSystem();
