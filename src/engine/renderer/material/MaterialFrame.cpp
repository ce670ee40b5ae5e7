/*
 * Does the once-a-frame work ahead of the first material pass, guarded by a flag in the material
 * system hooks. When the flag is set, the list of rendered materials is emptied, the dynamic
 * records are written again through their stages' updaters, and a compute dispatch clears counters
 * for the next frame. The two GPU steps are skipped when there is no dynamic region or no counter
 * buffer.
 */
#include "engine/renderer/material/MaterialFrame.h"

#include <cstring>

#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/material/MaterialFormation.h"
#include "engine/renderer/material/MaterialSystem.h"

namespace {

constexpr GLuint kCounterBinding = 4;
// 10 views of 64 counters give 10 * 64 / 64 = 10 work groups.
constexpr GLuint kCounterGroups = kMaterialMaxViews * kMaxCommandCounters / 64;

void RewriteDynamicRegion(MaterialSystem& system) {
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, system.materialsSSBO.name);
  // Offset and size are counted in 32-bit words, hence the factor 4. Invalidating the range leaves
  // its old contents undefined, so the memset must cover all of it before any record is written.
  auto* words = static_cast<uint32_t*>(glMapBufferRange(
      GL_SHADER_STORAGE_BUFFER, GLintptr(system.dynamicDrawSurfsOffset) * 4,
      GLsizeiptr(system.dynamicDrawSurfsSize) * 4, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT));
  if (words != nullptr) {
    std::memset(words, 0, std::size_t(system.dynamicDrawSurfsSize) * 4);
    for (uint32_t d : system.dynamicDrawSurfs) {
      drawSurf_t& drawSurf = system.drawSurfs[d];
      const MaterialSurfaceData& data = system.surfaceData[d];
      const shader_t& shader = *R_MaterialShaderOf(drawSurf);
      for (int i = 0; i < R_MaterialStageCount(drawSurf); ++i) {
        MaterialSurfaceUpdater updater = shader.stages[i].materialSurfaceUpdater;
        // Static stages, stages without an updater and stages that formed no material have nothing
        // to rewrite.
        if (!data.dynamicStage[i] || updater == nullptr || data.materialIDs[i] == kNoMaterial) {
          continue;
        }
        Material& material =
            system.materialPacks[data.materialPackIDs[i]].materials[data.materialIDs[i]];
        updater(words, material, &drawSurf, uint32_t(i));
      }
    }
    glUnmapBuffer(GL_SHADER_STORAGE_BUFFER);
  }
  glBindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
}

void ClearNextFrameCounters(const MaterialSystem& system) {
  GLShader_clearSurfaces* program = gl_clearSurfacesShader;
  if (program == nullptr) return;
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kCounterBinding,
                   system.atomicCommandCountersBuffer.name);
  program->BindProgram(0);
  program->u_Frame::SetValue(system.nextFrame);
  glDispatchCompute(kCounterGroups, 1, 1);
  glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kCounterBinding, 0);
  GL_CheckErrors(__FILE__, __LINE__);
  // The indirect draws read the counters as their draw counts.
  glMemoryBarrier(GL_COMMAND_BARRIER_BIT);
}

}  // namespace

void R_BeginMaterialFrame(MaterialSystem& system) {
  if (!materialSystemHooks.frameStart) return;
  system.renderedMaterials.clear();
  // Mapping a range of length zero is a GL error, so a world without dynamic stages must not get
  // there.
  if (system.dynamicDrawSurfsSize > 0) RewriteDynamicRegion(system);
  if (system.atomicCommandCountersBuffer.name != 0) ClearNextFrameCounters(system);
  materialSystemHooks.frameStart = false;
}
