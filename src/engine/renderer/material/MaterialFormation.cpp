/*
 * Groups the stages of the world's draw surfaces into shared materials, then gives those materials
 * their places in the GPU buffers. R_FormMaterials has to come first: it fills the packs, the
 * per-surface data and each material's stage counts. Both layout functions take their sizes from
 * these counts, and so does R_MaterialLimitsExceeded, which therefore needs neither layout. The
 * pack and material ids in a surface's data tie its stages to their materials throughout.
 */
#include "engine/renderer/material/MaterialFormation.h"

#include <algorithm>
#include <numeric>

#include "engine/core/Format.h"
#include "engine/renderer/frontend/views/DrawSurfaces.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/material/StageDynamics.h"
#include "engine/renderer/material/WorldSurfaceRanges.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/MaterialCollection.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SurfaceTypes.h"

namespace {

bool OfWorld(const drawSurf_t& drawSurf) {
  return drawSurf.entity == &rendererGlobals.worldEntity && *drawSurf.surface != SF_SKIP &&
         R_ShaderUsesMaterialSystem(*R_MaterialShaderOf(drawSurf));
}

bool InWorldBuffers(const drawSurf_t& drawSurf) {
  const WorldSurfaceRange range = R_WorldSurfaceRange(drawSurf.surface);
  return range.vbo != nullptr && range.ibo != nullptr;
}

// The first equal material of the pack, not before syncMaterial when the stage follows another.
uint32_t FindOrAdd(MaterialPack& pack, Material& candidate) {
  // A pack's materials are drawn in id order, so a stage may share its predecessor's material or a
  // later one, but not an earlier one. If the previous stage got material 1 and this one equals
  // only material 0, the search starts at 1, finds nothing and adds a duplicate at the end.
  const uint32_t first = candidate.useSync ? candidate.syncMaterial : 0;
  for (uint32_t id = first; id < uint32_t(pack.materials.size()); ++id) {
    if (R_MaterialsEqual(pack.materials[id], candidate)) return id;
  }
  candidate.id = uint32_t(pack.materials.size());
  pack.materials.push_back(std::move(candidate));
  // The candidate has been moved from, so the id is read from the stored element. Adding may also
  // relocate the pack's materials, which is why FormSurface takes its reference only after this
  // call.
  return pack.materials.back().id;
}

void FormSurface(MaterialSystem& system, uint32_t d) {
  drawSurf_t& drawSurf = system.drawSurfs[d];
  MaterialSurfaceData& data = system.surfaceData[d];
  data = {};
  // No material has this id, so R_ForEachSurfaceStage passes over the stages that form none.
  std::ranges::fill(data.materialIDs, kNoMaterial);
  drawSurf.materialData = &data;
  const shader_t& shader = *R_MaterialShaderOf(drawSurf);
  const WorldSurfaceRange buffers = R_WorldSurfaceRange(drawSurf.surface);
  const uint32_t packID = R_MaterialPackOfSort(shader.sort);
  MaterialPack& pack = system.materialPacks[packID];
  uint32_t previous = kNoMaterial;

  const int numStages = R_MaterialStageCount(drawSurf);
  for (int i = 0; i < numStages; ++i) {
    shaderStage_t& stage = shader.stages[i];
    data.materialPackIDs[i] = packID;
    R_ClassifyMaterialStage(stage);
    data.dynamicStage[i] = stage.dynamic;

    Material candidate;
    candidate.useSync = previous != kNoMaterial;
    candidate.syncMaterial = candidate.useSync ? previous : 0;
    // Without the alpha-test bits, stages that differ only in them are not kept apart by their
    // state.
    candidate.stateBits = stage.glState & ~GLS_ATEST_BITS;
    candidate.binder = stage.materialBinder;
    candidate.cullType = shader.cull;
    candidate.polygonOffset = shader.polygonOffset;
    candidate.sort = packID;
    candidate.vbo = buffers.vbo;
    candidate.ibo = buffers.ibo;
    if (stage.materialSelector != nullptr) stage.materialSelector(candidate, &stage, &drawSurf);
    // previous stays as it is, so the next stage is still ordered after the last one that formed a
    // material.
    if (candidate.program == 0) continue;

    const uint32_t id = FindOrAdd(pack, candidate);
    Material& material = pack.materials[id];
    ++material.totalDrawSurfCount;
    ++(stage.dynamic ? material.totalDynamicDrawSurfCount : material.totalStaticDrawSurfCount);
    // The totals count stages, while this list holds surfaces. If two stages of surface 7 join one
    // material, the total rises by 2 but 7 is listed once, because R_ForEachSurfaceStage finds
    // both stages from one entry. Checking the last entry is enough, as surfaces are formed in
    // rising order.
    if (material.drawSurfs.empty() || material.drawSurfs.back() != d) {
      material.drawSurfs.push_back(d);
    }
    data.materialIDs[i] = id;
    previous = id;
  }
}

uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  // Rounds up in integers: 10 aligned to 4 is 13 / 4 * 4 = 12. A stride of 0 leaves the value
  // unchanged instead of dividing by zero.
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

uint32_t StageCountOf(const drawSurf_t* drawSurf) {
  return drawSurf != nullptr ? uint32_t(R_MaterialStageCount(*drawSurf)) : 0;
}

}  // namespace

bool R_MaterialsEqual(const Material& a, const Material& b) {
  // Ids, counts and the sync fields are left out, since they differ between a new candidate and
  // the stored material it should join.
  return a.program == b.program && a.stateBits == b.stateBits && a.vbo == b.vbo && a.ibo == b.ibo &&
         a.fog == b.fog && a.cullType == b.cullType && a.polygonOffset == b.polygonOffset &&
         a.vertexColour == b.vertexColour;
}

uint32_t MaterialSystem::MaterialCount() const {
  uint32_t count = 0;
  for (const MaterialPack& pack : materialPacks) count += uint32_t(pack.materials.size());
  return count;
}

int R_MaterialLightmapNum(const drawSurf_t& drawSurf) {
  constexpr uint64_t kMask = (uint64_t(1) << kSortLightmapBits) - 1;
  // The key stores the number plus one: a field of 0 reads as -1, and 5 as lightmap 4.
  return int((drawSurf.sortKey >> kSortLightmapShift) & kMask) - 1;
}

uint32_t R_MaterialPackOfSort(float sort) {
  if (sort == float(sortClass_t::DEPTH)) return 0;
  if (sort == float(sortClass_t::ENV_FOG) || sort == float(sortClass_t::OPAQUE)) return 1;
  return 2;
}

void R_FormMaterials(MaterialSystem& system) {
  // The packs and viewSurfaces are not emptied here; surfaces are matched against and added to
  // whatever they already hold.
  system.totalDrawSurfs = 0;
  // Sized once: the draw surfaces point into it.
  system.surfaceData.assign(system.drawSurfs.size(), MaterialSurfaceData{});
  for (uint32_t d = 0; d < uint32_t(system.drawSurfs.size()); ++d) {
    drawSurf_t& drawSurf = system.drawSurfs[d];
    drawSurf.materialData = nullptr;
    if (!OfWorld(drawSurf)) continue;
    if (!InWorldBuffers(drawSurf)) {
      // What the world buffers leave out (flares) the classic path draws in every view.
      if (!drawSurf.companion) materialCollection.viewSurfaces.push_back(drawSurf);
      continue;
    }
    // Companions form materials like other surfaces but are left out of this total.
    if (!drawSurf.companion) ++system.totalDrawSurfs;
    FormSurface(system, d);
  }
}

uint32_t R_SurfaceCommandIdCount(const MaterialSystem& system, uint32_t d) {
  const drawSurf_t& drawSurf = system.drawSurfs[d];
  // Every stage counts, even one that formed no material: a depth companion with 1 stage, 3 of its
  // own and a fog companion with 1 make 5.
  return StageCountOf(drawSurf.depthCompanion) + StageCountOf(&drawSurf) +
         StageCountOf(drawSurf.fogCompanion);
}

std::string R_MaterialLimitsExceeded(const MaterialSystem& system) {
  const uint32_t materials = system.MaterialCount();
  // Global ids index a block of this many counters per view, so a further material would use the
  // next view's block.
  if (materials > kMaxCommandCounters) {
    return Str::Format("%u materials, more than the %u the material system counts", materials,
                       kMaxCommandCounters);
  }
  uint32_t batches = 0;
  for (const MaterialPack& pack : system.materialPacks) {
    for (const Material& material : pack.materials) {
      // Rounded up for each material, as in R_LayOutSurfaceCommands: three materials with one
      // stage each need three batches.
      batches +=
          (material.totalDrawSurfCount + kSurfaceCommandBatchSize - 1) / kSurfaceCommandBatchSize;
    }
  }
  if (batches > kMaxSurfaceCommandBatches) {
    return Str::Format("%u surface command batches, more than the %u the material system holds",
                       batches, kMaxSurfaceCommandBatches);
  }
  for (uint32_t d = 0; d < uint32_t(system.drawSurfs.size()); ++d) {
    const drawSurf_t& drawSurf = system.drawSurfs[d];
    // Companions are skipped because their stages are counted with the surface that refers to
    // them.
    if (drawSurf.materialData == nullptr || drawSurf.companion) continue;
    const uint32_t ids = R_SurfaceCommandIdCount(system, d);
    if (ids > system.maxSurfaceCommands) {
      return Str::Format(
          "a surface of shader %s with %u surface commands, more than the %u the "
          "world's programs were built with",
          drawSurf.shader->name, ids, system.maxSurfaceCommands);
    }
  }
  return {};
}

void R_LayOutMaterialsBuffer(MaterialSystem& system) {
  uint32_t offset = 0;
  uint32_t dynamicAlignment = 1;
  for (MaterialPack& pack : system.materialPacks) {
    for (Material& material : pack.materials) {
      // Each block starts at a multiple of its stride, which keeps slot numbers whole. Two slots
      // of stride 8 end at word 16; a material of stride 12 then starts at 24, and its slots are 2
      // and 3.
      offset = AlignUp(offset, material.stride);
      material.staticMaterialsSSBOOffset = offset;
      offset += material.stride * material.totalStaticDrawSurfCount;
      if (material.totalDynamicDrawSurfCount > 0) {
        dynamicAlignment = std::lcm(dynamicAlignment, std::max(material.stride, 1u));
      }
    }
  }
  // Aligned to every dynamic stride, so slots are whole strides both from the buffer's start
  // (what the draws read) and from the region's (what the frame's rewrite writes).
  offset = AlignUp(offset, dynamicAlignment);
  // With dynamic strides 8 and 12 the region starts at a multiple of 24, say 72. One slot of
  // stride 8 ends at 80, so the stride 12 block starts at 84: slot 7 from the buffer's start, slot
  // 1 from the region's.
  system.dynamicDrawSurfsOffset = offset;
  for (MaterialPack& pack : system.materialPacks) {
    for (Material& material : pack.materials) {
      offset = AlignUp(offset, material.stride);
      material.dynamicMaterialsSSBOOffset = offset;
      offset += material.stride * material.totalDynamicDrawSurfCount;
    }
  }
  system.materialsWords = offset;
  system.dynamicDrawSurfsSize = offset - system.dynamicDrawSurfsOffset;

  for (uint32_t packID = 0; packID < kMaterialPacks; ++packID) {
    MaterialPack& pack = system.materialPacks[packID];
    for (uint32_t id = 0; id < uint32_t(pack.materials.size()); ++id) {
      Material& material = pack.materials[id];
      // The running counts restart at 0, so laying out again gives the same slots rather than
      // continuing past the blocks.
      material.currentDrawSurfCount = 0;
      material.currentStaticDrawSurfCount = 0;
      material.currentDynamicDrawSurfCount = 0;
      R_ForEachSurfaceStage(system, packID, id, [&](uint32_t d, uint32_t i) {
        MaterialSurfaceData& data = system.surfaceData[d];
        const uint32_t stride = std::max(material.stride, 1u);
        ++material.currentDrawSurfCount;
        if (data.dynamicStage[i]) {
          const uint32_t slot = material.currentDynamicDrawSurfCount++;
          data.materialsSSBOOffset[i] = (material.dynamicMaterialsSSBOOffset + stride * slot -
                                         system.dynamicDrawSurfsOffset) /
                                        stride;
        } else {
          const uint32_t slot = material.currentStaticDrawSurfCount++;
          data.materialsSSBOOffset[i] =
              (material.staticMaterialsSSBOOffset + stride * slot) / stride;
        }
      });
    }
  }
  system.dynamicDrawSurfs.clear();
  for (uint32_t d = 0; d < uint32_t(system.drawSurfs.size()); ++d) {
    const MaterialSurfaceData& data = system.surfaceData[d];
    if (system.drawSurfs[d].materialData == nullptr) continue;
    for (bool dynamic : data.dynamicStage) {
      if (dynamic) {
        // One entry per surface, however many of its stages are dynamic.
        system.dynamicDrawSurfs.push_back(d);
        break;
      }
    }
  }
}

void R_LayOutSurfaceCommands(MaterialSystem& system) {
  uint32_t globalID = 0, batchOffset = 0;
  for (MaterialPack& pack : system.materialPacks) {
    for (Material& material : pack.materials) {
      // Numbered across the packs in order, so pack 0 gets the lowest ids, which LeftOutByProfiler
      // relies on. A material's id is unique only within its pack.
      material.globalID = globalID++;
      material.surfaceCommandBatchOffset = batchOffset;
      // Materials take whole batches, so none is shared between two. If a batch held 64 commands,
      // a first material with 65 stages would take 2 batches and the next would start at command
      // 128.
      material.surfaceCommandBatchCount =
          (material.totalDrawSurfCount + kSurfaceCommandBatchSize - 1) / kSurfaceCommandBatchSize;
      batchOffset += material.surfaceCommandBatchCount;
    }
  }
  system.totalBatchCount = batchOffset;
  // This is the room for one view in one frame, including unused commands at the ends of batches;
  // R_DrawMaterialIndirect steps by it from view to view.
  system.surfaceCommandsCount = batchOffset * kSurfaceCommandBatchSize;
}
