/*
 * Sizes, creates and fills the GPU buffers from which the world's materials are culled and drawn.
 * Creation first computes the sizes and checks them against the GL's limits, then builds the draw
 * commands on the CPU, and last maps each buffer and writes it. That order matters, since
 * descriptors and surface commands are written from the command ids and lists built just before. A
 * scoped mapping zeroes each buffer on opening and unmaps it on leaving, so whatever a fill step
 * skips reads as zero. The materials buffer alone can be rewritten later in place.
 */
#include "engine/renderer/material/MaterialBuffers.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/Format.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/material/WorldSurfaceRanges.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// The bounding sphere's centre and radius, which stand before the command ids in each descriptor.
constexpr uint32_t kDescriptorSphereWords = 4;

// Data buffers get a store from glBufferData with a usage hint; Immutable ones get a fixed store
// from glBufferStorage, for which the usage argument is ignored.
enum class Storage { Data, Immutable };

// A mapped buffer, unmapped (after flushing what was written) when it goes.
class Mapping {
 public:
  // Makes a new buffer and writes its name into the record, whose byte size must already be set.
  // The record is held by reference and must outlive the mapping.
  Mapping(GLenum target, MaterialBuffer& buffer, Storage storage, GLenum usage)
      : target_(target), buffer_(buffer), storage_(storage) {
    glGenBuffers(1, &buffer.name);
    glBindBuffer(target, buffer.name);
    const auto bytes = GLsizeiptr(buffer.bytes);
    GLbitfield access = GL_MAP_WRITE_BIT;
    if (storage == Storage::Immutable) {
      glBufferStorage(target, bytes, nullptr, GL_MAP_WRITE_BIT);
      // With explicit flushing, GL takes over only the ranges that are flushed, so the destructor
      // has to flush before it unmaps.
      access |= GL_MAP_FLUSH_EXPLICIT_BIT;
    } else {
      glBufferData(target, bytes, nullptr, usage);
      access |= GL_MAP_INVALIDATE_RANGE_BIT;
    }
    MapCleared(access);
  }
  // A data buffer made before, mapped again with its old contents dropped.
  Mapping(GLenum target, MaterialBuffer& buffer)
      : target_(target), buffer_(buffer), storage_(Storage::Data) {
    // No new store is made: the buffer keeps its name and size, so bindings by name stay valid.
    // The storage is noted as Data, and the destructor therefore does not flush.
    glBindBuffer(target, buffer.name);
    MapCleared(GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
  }
  ~Mapping() {
    // After a failed mapping there is nothing to unmap. The buffer's name stays in its record so
    // that R_DeleteMaterialBuffers can free it.
    if (words_ == nullptr) return;
    // Bound again because code that ran while the buffer was mapped may have changed the binding,
    // and the flush and unmap act on the bound buffer.
    glBindBuffer(target_, buffer_.name);
    if (storage_ == Storage::Immutable) {
      glFlushMappedBufferRange(target_, 0, GLsizeiptr(buffer_.bytes));
    }
    glUnmapBuffer(target_);
    glBindBuffer(target_, 0);
  }
  // A copy would unmap the same buffer a second time.
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;

  // Null when the mapping failed; callers test it before they write.
  uint32_t* Words() const { return words_; }

 private:
  // The zeroing is part of the format: unused command ids, padding commands, counters and records
  // without an updater are never written and must read as 0.
  void MapCleared(GLbitfield access) {
    const auto bytes = GLsizeiptr(buffer_.bytes);
    words_ = static_cast<uint32_t*>(glMapBufferRange(target_, 0, bytes, access));
    if (words_ != nullptr) std::memset(words_, 0, std::size_t(buffer_.bytes));
  }

  GLenum target_;
  MaterialBuffer& buffer_;
  Storage storage_;
  uint32_t* words_ = nullptr;
};

// Negative answers become 0 before the cast, which would otherwise turn them into a huge limit. A
// query that fails leaves 0 too, so any buffer that is not empty then counts as too large.
uint64_t Limit(GLenum name) {
  GLint64 value = 0;
  glGetInteger64v(name, &value);
  return uint64_t(std::max<GLint64>(value, 0));
}

void SetSizes(MaterialSystem& system) {
  // Widened to 64 bits so that the products below do not wrap at 32 bits before SizesExceeded
  // compares them.
  const uint64_t commands = system.surfaceCommandsCount;
  system.materialsSSBO.bytes = uint64_t(system.materialsWords) * 4;
  // With at most 4 commands per surface a descriptor has 4 + 4 words, or 32 bytes. FillDescriptors
  // steps by the same sum, so the two must change together.
  system.surfaceDescriptorsSSBO.bytes =
      uint64_t(system.totalDrawSurfs) * (system.maxSurfaceCommands + kDescriptorSphereWords) * 4;
  system.surfaceCommandsSSBO.bytes = commands * kMaterialMaxViewFrames * kSurfaceCommandBytes;
  system.culledCommandsSSBO.bytes = commands * kMaterialMaxViewFrames * kIndirectCommandBytes;
  system.surfaceBatchesUBO.bytes = kSurfaceBatchesBytes;
  system.atomicCommandCountersBuffer.bytes =
      uint64_t(kMaxCommandCounters) * kMaterialMaxViewFrames * 4;
  // Zero bytes marks the debug buffer as not wanted, and FillBuffers then does not create it.
  system.debugSSBO.bytes = r_materialDebug.Get() ? commands * kCullingRecordBytes : 0;
}

// Names the first buffer that is too large; an empty string means that those listed here fit.
std::string SizesExceeded(const MaterialSystem& system) {
  const uint64_t storageLimit = Limit(GL_MAX_SHADER_STORAGE_BLOCK_SIZE);
  // Sizes are handed to the GL as GLsizeiptr, which is narrower than 64 bits on a 32-bit platform,
  // so its range is a second limit.
  const uint64_t pointerLimit = uint64_t(std::numeric_limits<GLsizeiptr>::max());
  const struct {
    const char* name;
    uint64_t bytes;
    uint64_t limit;
  } buffers[] = {
      {"materials", system.materialsSSBO.bytes, storageLimit},
      {"surfaceDescriptors", system.surfaceDescriptorsSSBO.bytes, storageLimit},
      {"surfaceCommands", system.surfaceCommandsSSBO.bytes, storageLimit},
      {"culledCommands", system.culledCommandsSSBO.bytes, storageLimit},
      {"surfaceBatches", system.surfaceBatchesUBO.bytes, Limit(GL_MAX_UNIFORM_BLOCK_SIZE)},
      {"debug", system.debugSSBO.bytes, storageLimit},
  };
  for (const auto& buffer : buffers) {
    const uint64_t limit = std::min(buffer.limit, pointerLimit);
    if (buffer.bytes > limit) {
      return Str::Format("buffer \"%s\" needs %llu bytes, more than the %llu the GL takes",
                         buffer.name, (unsigned long long)buffer.bytes, (unsigned long long)limit);
    }
  }
  return {};
}

// Keeps the list free of duplicates and in order of first appearance; missing images and images
// without a texture are passed over.
void AddTexture(std::vector<Texture*>& textures, const image_t* image) {
  if (image == nullptr || image->texture == nullptr) return;
  if (std::ranges::find(textures, image->texture) == textures.end()) {
    textures.push_back(image->texture);
  }
}

// An index outside the list, such as a negative number for a surface without a lightmap, gives
// null, which AddTexture ignores.
const image_t* Listed(const std::vector<image_t*>& images, int index) {
  return index >= 0 && std::size_t(index) < images.size() ? images[std::size_t(index)] : nullptr;
}

// What the stage samples: its bundles' images and the surface's light and deluxe maps.
// FIXME: a video map's cinematic image joins once videos play through the material system.
void AddStageTextures(std::vector<Texture*>& textures, const shaderStage_t& stage,
                      const drawSurf_t& drawSurf) {
  for (const textureBundle_t& bundle : stage.bundles) {
    if (bundle.showsVideo) continue;
    // A count of 0 still looks at the first image, and the upper bound keeps the loop inside the
    // image array.
    const int count = std::clamp(int(bundle.imageCount), 1, kMaxImageAnimations);
    for (int k = 0; k < count; ++k) AddTexture(textures, bundle.images[k]);
  }
  const int lightmapNum = R_MaterialLightmapNum(drawSurf);
  AddTexture(textures, Listed(rendererGlobals.lightmaps, lightmapNum));
  AddTexture(textures, Listed(rendererGlobals.deluxemaps, lightmapNum));
}

// Every surface stage's draw command, named by its slot in the materials buffer.
void GenerateDrawCommands(MaterialSystem& system) {
  for (uint32_t packID = 0; packID < kMaterialPacks; ++packID) {
    for (Material& material : system.materialPacks[packID].materials) {
      // Cleared first so that generating again replaces the lists and does not append to them.
      material.drawCommands.clear();
      material.textures.clear();
      // At least 1, because the stride divides the dynamic offset below.
      const uint32_t stride = std::max(material.stride, 1u);
      R_ForEachSurfaceStage(system, packID, material.id, [&](uint32_t d, uint32_t i) {
        MaterialSurfaceData& data = system.surfaceData[d];
        const drawSurf_t& drawSurf = system.drawSurfs[d];
        const WorldSurfaceRange range = R_WorldSurfaceRange(drawSurf.surface);
        // The dynamic offset is in words, and dividing by the stride turns it into a slot number.
        // With a stride of 16 words and an offset of 1600 the dynamic region starts at slot 100,
        // so a dynamic stage at offset 5 gets base instance 105.
        const uint32_t region = data.dynamicStage[i] ? system.dynamicDrawSurfsOffset / stride : 0;
        const uint32_t baseInstance = region + data.materialsSSBOOffset[i];
        DrawCommand command{{range.count, range.firstIndex, baseInstance}, baseInstance, {}};
        AddStageTextures(command.textures, R_MaterialShaderOf(drawSurf)->stages[i], drawSurf);
        for (Texture* texture : command.textures) {
          // The material's list is the union of its commands' textures, each held once.
          if (std::ranges::find(material.textures, texture) == material.textures.end()) {
            material.textures.push_back(texture);
          }
        }
        // The list's size before the push is the index the new command gets. WriteCommandIds later
        // turns it into an id for the whole world.
        data.drawCommandIDs[i] = uint32_t(material.drawCommands.size());
        material.drawCommands.push_back(std::move(command));
      });
    }
  }
}

// The surface command ids of a draw surface's stages: a command's index + 1.
uint32_t* WriteCommandIds(const MaterialSystem& system, const drawSurf_t* drawSurf, uint32_t* ids) {
  // A missing companion adds no ids, and the write position comes back unchanged.
  if (drawSurf == nullptr || drawSurf->materialData == nullptr) return ids;
  const MaterialSurfaceData& data = *drawSurf->materialData;
  for (int i = 0; i < R_MaterialStageCount(*drawSurf); ++i) {
    if (data.materialIDs[i] == kNoMaterial) continue;
    // For a material whose first batch is 3, with 64 commands to a batch, command 5 gets id 3 * 64
    // + 5 + 1 = 198. The added 1 keeps 0 free to mean no command, as the zeroed mapping leaves it
    // in unused places.
    const Material& material =
        system.materialPacks[data.materialPackIDs[i]].materials[data.materialIDs[i]];
    *ids++ =
        material.surfaceCommandBatchOffset * kSurfaceCommandBatchSize + data.drawCommandIDs[i] + 1;
  }
  return ids;
}

void FillDescriptors(const MaterialSystem& system, uint32_t* words) {
  const uint32_t descriptorWords = system.maxSurfaceCommands + kDescriptorSphereWords;
  uint32_t* descriptor = words;
  for (const drawSurf_t& drawSurf : system.drawSurfs) {
    // Companions get no descriptor of their own, since their ids go into that of the surface they
    // belong to. Skipped surfaces leave no gap, so a descriptor's index is not the surface's index
    // in drawSurfs.
    if (drawSurf.materialData == nullptr || drawSurf.companion) continue;
    const WorldSurfaceRange range = R_WorldSurfaceRange(drawSurf.surface);
    const float sphere[kDescriptorSphereWords] = {range.origin[0], range.origin[1], range.origin[2],
                                                  range.radius};
    std::memcpy(descriptor, sphere, sizeof sphere);
    uint32_t* ids = descriptor + kDescriptorSphereWords;
    // The ids follow one another without gaps: depth companion, the surface itself, then fog.
    // maxSurfaceCommands must cover the three together, or the ids would run into the next
    // descriptor.
    ids = WriteCommandIds(system, drawSurf.depthCompanion, ids);
    ids = WriteCommandIds(system, &drawSurf, ids);
    WriteCommandIds(system, drawSurf.fogCompanion, ids);
    descriptor += descriptorWords;
  }
}

// View-frame 0's commands, disabled until culled, then copied to the other view-frames; a
// material's last batch is padded with zeroed (disabled, empty) commands.
void FillSurfaceCommands(const MaterialSystem& system, uint32_t* words) {
  constexpr uint32_t kCommandWords = kSurfaceCommandBytes / 4;
  for (const MaterialPack& pack : system.materialPacks) {
    for (const Material& material : pack.materials) {
      // Each material starts at its own batch and not where the previous one's commands ended.
      // With 64 commands to a batch and 4 words to a command, batch 2 starts at command 128, word
      // 512.
      uint32_t* command =
          words + material.surfaceCommandBatchOffset * kSurfaceCommandBatchSize * kCommandWords;
      for (const DrawCommand& drawCommand : material.drawCommands) {
        command[0] = 0;
        command[1] = drawCommand.cmd.count;
        command[2] = drawCommand.cmd.firstIndex;
        command[3] = drawCommand.cmd.baseInstance;
        command += kCommandWords;
      }
    }
  }
  // The copies lie one full set of commands apart, the spacing that R_SurfaceCommandsOffset counts
  // in.
  const std::size_t viewFrameWords = std::size_t(system.surfaceCommandsCount) * kCommandWords;
  for (uint32_t viewFrame = 1; viewFrame < kMaterialMaxViewFrames; ++viewFrame) {
    std::memcpy(words + viewFrame * viewFrameWords, words, viewFrameWords * 4);
  }
}

void FillBatches(const MaterialSystem& system, uint32_t* words) {
  // Runs on across all materials. A batch takes two words, its material's global id and first
  // batch: if batches 3 and 4 belong to material 7, whose first batch is 3, words 6 to 9 are 7, 3,
  // 7, 3.
  uint32_t batch = 0;
  for (const MaterialPack& pack : system.materialPacks) {
    for (const Material& material : pack.materials) {
      for (uint32_t i = 0; i < material.surfaceCommandBatchCount; ++i, ++batch) {
        words[2 * batch] = material.globalID;
        words[2 * batch + 1] = material.surfaceCommandBatchOffset;
      }
    }
  }
}

// Every surface stage's uniform values, through its stage's updater.
void FillMaterials(MaterialSystem& system, uint32_t* words) {
  for (uint32_t packID = 0; packID < kMaterialPacks; ++packID) {
    for (Material& material : system.materialPacks[packID].materials) {
      R_ForEachSurfaceStage(system, packID, material.id, [&](uint32_t d, uint32_t i) {
        drawSurf_t& drawSurf = system.drawSurfs[d];
        MaterialSurfaceUpdater updater =
            R_MaterialShaderOf(drawSurf)->stages[i].materialSurfaceUpdater;
        // Stages without an updater keep a zeroed record.
        if (updater == nullptr) return;
        const bool dynamic = system.surfaceData[d].dynamicStage[i];
        // Dynamic stages are written from the dynamic region's start, the same shift
        // GenerateDrawCommands puts into their base instance. If the two differed, a draw would
        // read another stage's values.
        updater(words + (dynamic ? system.dynamicDrawSurfsOffset : 0), material, &drawSurf, i);
      });
    }
  }
}

// Resets the size along with the name. Name 0 stands for a buffer that does not exist, so deleting
// twice, or after a partial creation, does nothing more.
void Delete(MaterialBuffer& buffer) {
  if (buffer.name != 0) glDeleteBuffers(1, &buffer.name);
  buffer = {};
}

// Fills the buffers made so far; false at the first that could not be mapped.
bool FillBuffers(MaterialSystem& system) {
  {
    // Each buffer has a block of its own so that it is unmapped before the next is made, also when
    // a return leaves early.
    Mapping materials(GL_SHADER_STORAGE_BUFFER, system.materialsSSBO, Storage::Data,
                      GL_DYNAMIC_DRAW);
    if (materials.Words() == nullptr) return false;
    FillMaterials(system, materials.Words());
  }
  {
    Mapping descriptors(GL_SHADER_STORAGE_BUFFER, system.surfaceDescriptorsSSBO, Storage::Data,
                        GL_STATIC_DRAW);
    if (descriptors.Words() == nullptr) return false;
    FillDescriptors(system, descriptors.Words());
  }
  {
    Mapping commands(GL_SHADER_STORAGE_BUFFER, system.surfaceCommandsSSBO, Storage::Immutable, 0);
    if (commands.Words() == nullptr) return false;
    FillSurfaceCommands(system, commands.Words());
  }
  {
    // Mapped only to be zeroed; its commands are written by the GPU when views are culled.
    Mapping culled(GL_SHADER_STORAGE_BUFFER, system.culledCommandsSSBO, Storage::Immutable, 0);
    if (culled.Words() == nullptr) return false;
  }
  {
    Mapping batches(GL_UNIFORM_BUFFER, system.surfaceBatchesUBO, Storage::Data, GL_STATIC_DRAW);
    if (batches.Words() == nullptr) return false;
    FillBatches(system, batches.Words());
  }
  {
    // Mapped for the zeroing alone, which starts the counters of each view and frame at 0.
    Mapping counters(GL_ATOMIC_COUNTER_BUFFER, system.atomicCommandCountersBuffer,
                     Storage::Immutable, 0);
    if (counters.Words() == nullptr) return false;
  }
  if (system.debugSSBO.bytes == 0) return true;
  Mapping debug(GL_SHADER_STORAGE_BUFFER, system.debugSSBO, Storage::Data, GL_STATIC_DRAW);
  return debug.Words() != nullptr;
}

}  // namespace

std::string R_CreateMaterialBuffers(MaterialSystem& system) {
  SetSizes(system);
  std::string exceeded = SizesExceeded(system);
  if (!exceeded.empty()) return exceeded;
  // Has to come before the fill, which reads the command lists and ids made here.
  GenerateDrawCommands(system);
  const bool filled = FillBuffers(system);
  GL_CheckErrors(__FILE__, __LINE__);
  if (!filled) {
    // Some buffers may exist and others not; deletion copes with both.
    R_DeleteMaterialBuffers(system);
    return "a buffer could not be mapped";
  }
  return {};
}

void R_DeleteMaterialBuffers(MaterialSystem& system) {
  Delete(system.materialsSSBO);
  Delete(system.surfaceDescriptorsSSBO);
  Delete(system.surfaceCommandsSSBO);
  Delete(system.culledCommandsSSBO);
  Delete(system.surfaceBatchesUBO);
  Delete(system.atomicCommandCountersBuffer);
  Delete(system.debugSSBO);
}

void R_RewriteMaterialRecords(MaterialSystem& system) {
  // Nothing to rewrite before the world's buffers are made or after they are deleted.
  if (system.materialsSSBO.name == 0) return;
  // Mapping again drops the old records, so no stage may still count as initialized when the
  // updaters run.
  for (MaterialSurfaceData& data : system.surfaceData) std::ranges::fill(data.initialized, false);
  {
    // The block ends the mapping before the error check, so that errors from unmapping are caught
    // as well.
    const Mapping materials(GL_SHADER_STORAGE_BUFFER, system.materialsSSBO);
    if (materials.Words() != nullptr) FillMaterials(system, materials.Words());
  }
  GL_CheckErrors(__FILE__, __LINE__);
}
