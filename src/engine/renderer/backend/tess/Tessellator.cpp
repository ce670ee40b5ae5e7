/*
 * Holds the one batch being built and decides when it is drawn. Tess_Begin records the shader and
 * iterator, surface functions then add CPU vertices to tessStream or index ranges to the
 * multi-draw arrays, and Tess_End runs the iterator, whose draws can go through Tess_DrawElements,
 * before clearing. When a surface needs other buffers or more room, the batch is flushed and begun
 * again with the same settings, so callers can go on adding surfaces. All of this works on the
 * shared tess, tessStream and glState, so every flush must happen before bindings or counts
 * change.
 */
#include "engine/renderer/backend/tess/Tessellator.h"

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/TriangleOutlines.h"
#include "engine/renderer/buffers/Streaming.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/glsl/Uniforms.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

shaderCommands_t tess;

namespace {

// Vertices without indexes, or the reverse, count as empty unless there are multi-draw ranges,
// which leave the stream counts alone.
bool BatchIsEmpty() {
  return (tessStream.numIndexes == 0 || tessStream.numVertexes == 0) &&
         tess.multiDrawPrimitives == 0;
}

// What a batch was begun with, to begin the next one alike.
struct BatchSetting {
  StageIterator iterator;
  shader_t* surfaceShader;
  shader_t* lightShader;
  bool skipTangents;
  int lightmapNum;
  int fogNum;
  bool bspSurface;
};

BatchSetting CurrentSetting() {
  return {tess.stageIteratorFunc, tess.surfaceShader, tess.lightShader, tess.skipTangents,
          tess.lightmapNum,       tess.fogNum,        tess.bspSurface};
}

void BeginWith(const BatchSetting& setting) {
  Tess_Begin(setting.iterator, setting.surfaceShader, setting.lightShader, setting.skipTangents,
             setting.lightmapNum, setting.fogNum, setting.bspSurface);
}

// With a buffer bound, GL takes the index pointer as an offset in bytes: index 6 of 4-byte indexes
// becomes 24.
const void* ByteOffset(uint32_t firstIndex) {
  return reinterpret_cast<const void*>(uintptr_t(firstIndex) * sizeof(glIndex_t));
}

}  // namespace

void Tess_Begin(StageIterator iterator, shader_t* surfaceShader, shader_t* lightShader,
                bool skipTangents, int lightmapNum, int fogNum, bool bspSurface) {
  TessStream& stream = tessStream;
  // Leftover data is reported and then discarded by the resets below, not drawn.
  if (stream.numIndexes != 0 || stream.numVertexes != 0 || tess.multiDrawPrimitives != 0) {
    Log::Warn("Tess_Begin: unflushed data: numVertexes=%d numIndexes=%d multiDrawPrimitives=%d",
              int(stream.numVertexes), int(stream.numIndexes), tess.multiDrawPrimitives);
  }
  stream.numIndexes = 0;
  stream.numVertexes = 0;
  tess.multiDrawPrimitives = 0;
  tess.stageIteratorFunc = iterator;
  tess.lightShader = lightShader;
  tess.skipTangents = skipTangents;
  // Stored in 16 bits; -1 survives the narrowing.
  tess.lightmapNum = int16_t(lightmapNum);
  tess.fogNum = int16_t(fogNum);
  tess.bspSurface = bspSurface;

  shader_t* shader = surfaceShader;
  // Follows a single remap step; the stages, sky test and autosprite mode below all come from the
  // target, not the shader passed in.
  if (shader != nullptr && shader->remapTarget != nullptr) shader = shader->remapTarget;
  tess.surfaceShader = shader;
  // A sky shader overrides the caller's iterator. The null check further down comes after this, so
  // only the final choice has to be set.
  if (shader != nullptr && shader->skyShader) tess.stageIteratorFunc = Tess_StageIteratorSky;
  tess.stages = shader != nullptr ? shader->stages : nullptr;
  tess.stagesEnd = shader != nullptr ? shader->stagesEnd : nullptr;
  // Autosprites are rewritten on the CPU.
  Tess_MapVBOs(shader != nullptr && shader->autoSpriteMode != 0);

  if (tess.stageIteratorFunc == nullptr) Sys::Error("tess.stageIteratorFunc == NULL");
  GL_LogComment(
      "--- Tess_Begin( surfaceShader = %s, lightShader = %s, skipTangents = %i, lightmapNum = "
      "%i, fogNum = %i) ---\n",
      shader != nullptr ? shader->name : "NULL",
      lightShader != nullptr ? lightShader->name : "NULL", int(skipTangents), lightmapNum, fogNum);
}

void Tess_End() {
  // An empty batch normally ends here, but a sky batch goes on, so its iterator runs even without
  // geometry.
  if (BatchIsEmpty() && !materialSystemHooks.skyBatch) return;
  // A nonzero r_debugSort hides batches that sort later: at 3, a shader with sort 4 is thrown
  // away. The batch is still cleared, or the next Tess_Begin would warn about unflushed data.
  if (r_debugSort->integer != 0 && tess.surfaceShader != nullptr &&
      tess.surfaceShader->sort > float(r_debugSort->integer)) {
    Tess_Clear();
    return;
  }
  ++backEnd.pc.batches;
  GL_CheckErrors(__FILE__, __LINE__);
  tess.stageIteratorFunc();
  // Outlines need the batch's counts and ranges, so they are drawn before Tess_Clear.
  if (Tess_OutlinesBatch(tess.stageIteratorFunc)) Tess_DrawTris();
  Tess_Clear();
  GL_LogComment("--- Tess_End ---\n");
  GL_CheckErrors(__FILE__, __LINE__);
}

void Tess_Clear() {
  TessStream& stream = tessStream;
  // Animation and skinning flags belong to one batch; left set, they would apply to the next,
  // unrelated surface.
  tess.vboVertexAnimation = false;
  tess.vboVertexSkinning = false;
  tess.numBones = 0;
  stream.skinned = false;
  stream.numIndexes = 0;
  stream.numVertexes = 0;
  tess.multiDrawPrimitives = 0;
  // Mode C's ring stays mapped for good.
  Tess_UnmapWindows();
}

void Tess_Restart() {
  // Saved before the flush, so that the new batch matches the old even if running the iterator
  // changes tess.
  BatchSetting setting = CurrentSetting();
  Tess_End();
  BeginWith(setting);
}

void Tess_CheckOverflow(int vertexes, int indexes) {
  TessStream& stream = tessStream;
  // CPU vertices must go to the stream's own buffers, so a bound static pair is flushed and
  // replaced first. With no pair bound, Tess_BatchSetUp binds the stream's later.
  if (glState.currentVBO != nullptr && glState.currentIBO != nullptr) {
    Tess_EnsureBuffers(stream.vbo, stream.ibo);
  }
  // Both totals must stay strictly below their maximum; a batch never fills up completely.
  if (int(stream.numVertexes) + vertexes < kMaxBatchVertexes &&
      int(stream.numIndexes) + indexes <= kMaxBatchIndexes - 1) {
    return;
  }
  GL_LogComment("--- Tess_CheckOverflow(%i + %i vertices, %i + %i triangles ) ---\n",
                int(stream.numVertexes), vertexes, int(stream.numIndexes) / 3, indexes);
  BatchSetting setting = CurrentSetting();
  Tess_End();
  // A surface too big even for an empty batch cannot be helped by flushing. The test comes after
  // Tess_End, so what was already batched is still drawn.
  if (vertexes >= kMaxBatchVertexes) {
    Sys::Drop("Tess_CheckOverflow: verts > max (%d > %d)", vertexes, kMaxBatchVertexes);
  }
  if (indexes >= kMaxBatchIndexes) {
    Sys::Drop("Tess_CheckOverflow: indexes > max (%d > %d)", indexes, kMaxBatchIndexes);
  }
  BeginWith(setting);
}

void Tess_EnsureBuffers(VBO* vbo, IBO* ibo) {
  // Matching buffers are not enough: a full multi-draw array also forces a restart, which
  // guarantees Tess_AddMultiDrawRange a free slot.
  if (glState.currentVBO == vbo && glState.currentIBO == ibo &&
      tess.multiDrawPrimitives < kMaxMultiDrawPrimitives) {
    return;
  }
  // The flush draws from the old buffers, so the new ones are bound only afterwards.
  Tess_Restart();
  R_BindVBO(vbo);
  R_BindIBO(ibo);
}

bool Tess_AddMultiDrawRange(VBO* vbo, IBO* ibo, int count, int first) {
  Tess_EnsureBuffers(vbo, ibo);
  int last = tess.multiDrawPrimitives - 1;
  if (last >= 0) {
    uint32_t lastFirst = tess.multiDrawFirstIndexes[last];
    GLsizei& lastCount = tess.multiDrawCounts[last];
    // A range that starts where the last one ends extends it: 30..41 followed by 6 indexes from 42
    // becomes 18 from 30. Only the most recent range is tried, so merging depends on the order
    // surfaces arrive in.
    if (uint32_t(first) == lastFirst + uint32_t(lastCount)) {
      lastCount += count;
      return true;
    }
    // The mirror case, where the new range ends where the last begins: 6 indexes from 24 before a
    // range at 30. The start moves back, so the index and its byte offset must change together.
    if (uint32_t(first + count) == lastFirst) {
      tess.multiDrawFirstIndexes[last] = uint32_t(first);
      tess.multiDrawIndexes[last] = ByteOffset(uint32_t(first));
      lastCount += count;
      return true;
    }
  }
  int k = tess.multiDrawPrimitives++;
  tess.multiDrawIndexes[k] = ByteOffset(uint32_t(first));
  tess.multiDrawCounts[k] = count;
  tess.multiDrawFirstIndexes[k] = uint32_t(first);
  return true;
}

void Tess_DrawElements() {
  TessStream& stream = tessStream;
  BackEndCounters& pc = backEnd.pc;
  if (BatchIsEmpty()) return;
  // FIXME: the material system's command generation takes these draws once it exists.
  bool pairBound = glState.currentVBO != nullptr && glState.currentIBO != nullptr;
  // Ranges take precedence and return early, so stream indexes are not drawn in the same call.
  if (pairBound && tess.multiDrawPrimitives > 0) {
    glMultiDrawElements(GL_TRIANGLES, tess.multiDrawCounts, GL_UNSIGNED_INT, tess.multiDrawIndexes,
                        tess.multiDrawPrimitives);
    ++pc.multiDrawElements;
    pc.multiDrawPrimitives += tess.multiDrawPrimitives;
    pc.vboVertexes += int(stream.numVertexes);
    for (int i = 0; i < tess.multiDrawPrimitives; ++i) {
      pc.multiVboIndexes += tess.multiDrawCounts[i];
      pc.indexes += tess.multiDrawCounts[i];
    }
    return;
  }
  if (pairBound) {
    // The stream's IBO is shared by successive batches, so drawing starts at this batch's
    // indexBase; other buffers are drawn from index 0.
    uint32_t first = glState.currentIBO == stream.ibo ? stream.indexBase : 0;
    glDrawRangeElements(GL_TRIANGLES, 0, GLuint(stream.numVertexes), GLsizei(stream.numIndexes),
                        GL_UNSIGNED_INT, ByteOffset(first));
    ++pc.drawElements;
    pc.vertexes += int(stream.numVertexes);
    pc.vboVertexes += int(stream.numVertexes);
    pc.indexes += int(stream.numIndexes);
    pc.vboIndexes += int(stream.numIndexes);
    return;
  }
  // Without a bound pair the indexes are read through stream.indexesBuffer instead of an offset.
  glDrawElements(GL_TRIANGLES, GLsizei(stream.numIndexes), GL_UNSIGNED_INT, stream.indexesBuffer);
  ++pc.drawElements;
  pc.indexes += int(stream.numIndexes);
  pc.vertexes += int(stream.numVertexes);
}

void Tess_InstantQuad(u_ModelViewProjectionMatrix& mvp, float x, float y, float w, float h) {
  GL_LogComment("--- Tess_InstantQuad ---\n");
  Tess_Begin(Tess_StageIteratorNonDrawing, nullptr, nullptr, true, -1, 0);
  matrix_t model;
  MatrixIdentity(model);
  // Column-major: scale on the diagonal, translation in 12 and 13. As the quad spans -1..1, w is a
  // half width: x = 10 and w = 2 cover 8 to 12.
  model[0] = w;
  model[5] = h;
  model[12] = x;
  model[13] = y;
  GL_LoadModelViewMatrix(model);
  mvp.SetValue(false, glState.modelViewProjectionMatrix[glState.stackIndex]);
  srfVBOMesh_t quad = R_GenericQuadSurface();
  // Goes through Tess_SurfaceVBOMesh, which binds the quad's buffers and adds its range; the
  // attribute pointers are set after that because they refer to the bound VBO.
  Tess_Surface(&quad.surfaceType);
  GL_VertexAttribPointers(ATTR_POSITION | ATTR_TEXCOORD | ATTR_COLOR);
  Tess_DrawElements();
  GL_CheckErrors(__FILE__, __LINE__);
  // The draw has already been issued, so the batch is cleared directly; Tess_End would run the
  // non-drawing iterator and log its warning.
  Tess_Clear();
}
