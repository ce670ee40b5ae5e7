// The world's GPU buffers: every surface stage's uniform values ("materials"), a descriptor per
// world surface with the ids of its commands ("surfaceDescriptors"), the surface commands of every
// view and frame ("surfaceCommands"), room for the culled ones ("culledCommands"), the batches
// of 64 commands ("surfaceBatches") and a counter per material, view and frame
// ("atomicCommandCounters").
//
// Main thread after R_SyncRenderThread, while the world's materials are generated.
#pragma once

#include <cstdint>
#include <string>

struct MaterialSystem;

// Words of the batch block: 2048 uvec4, two batches each.
constexpr uint32_t kSurfaceBatchesBytes = 32768;
constexpr uint32_t kSurfaceCommandBytes = 16;  // enabled, then the compact command
constexpr uint32_t kIndirectCommandBytes = 20;

// Creates and fills them, generating each surface stage's draw command; the reason when they
// cannot be made (sizes beyond the GL's limits, a failed creation or mapping), else empty. What
// was made is deleted on failure.
std::string R_CreateMaterialBuffers(MaterialSystem& system);
void R_DeleteMaterialBuffers(MaterialSystem& system);
// Writes every surface stage's record again, with the textures' current handles.
void R_RewriteMaterialRecords(MaterialSystem& system);
