// The world's GPU buffers: every surface stage's uniform values ("materials"), a descriptor per
// world surface with the ids of its commands ("surfaceDescriptors"), the surface commands of every
// view and frame ("surfaceCommands"), room for the culled ones ("culledCommands"), the batches
// of 64 commands ("surfaceBatches") and a counter per material, view and frame
// ("atomicCommandCounters"); with r_materialDebug, a culling record per surface command ("debug").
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

// A "debug" record, written by each cull pass of view 0 at the index of each of the surface's
// commands (as in view-frame 0), as five vec4 of 16 bytes:
//   0: the sphere's centre in view space and its radius;
//   1: its rectangle projected into the depth pyramid, in texture coordinates (min x, min y,
//      max x, max y), when the pyramid was read;
//   2: the pyramid level read, the sphere's nearest depth compared, the largest depth read, 0;
//   3: ints x, y, x', y': the four texels read are (x, y), (x', y), (x, y') and (x', y'), (x, y)
//      under the rectangle's centre;
//   4: kCullingRecord* flags, the frame culled, the surface's descriptor index, 0 (uints).
// Zero where no pass wrote.
constexpr uint32_t kCullingRecordBytes = 80;
enum CullingRecordFlag : uint32_t {
  kCullingRecordWritten = 1,
  kCullingRecordEnabled = 2,
  kCullingRecordFrustumCulled = 4,
  kCullingRecordPyramidRead = 8,
  kCullingRecordOcclusionCulled = 16,
};

// Creates and fills them, generating each surface stage's draw command; the reason when they
// cannot be made (sizes beyond the GL's limits, a failed creation or mapping), else empty. What
// was made is deleted on failure.
std::string R_CreateMaterialBuffers(MaterialSystem& system);
void R_DeleteMaterialBuffers(MaterialSystem& system);
// Writes every surface stage's record again, with the textures' current handles.
void R_RewriteMaterialRecords(MaterialSystem& system);
