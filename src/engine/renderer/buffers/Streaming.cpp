/*
 * Gets each batch of vertices and indexes into two GL buffers by one of three paths, picked by
 * R_StreamingMode. A batch begins in Tess_MapVBOs, which hands out write pointers, and ends in
 * Tess_UpdateVBOs, which passes the written elements to GL and records where they begin. Both rely
 * on MapWindow and on the counters vertsWritten and indexesWritten in tessStream, which say how
 * much of each buffer is taken. The buffers must be created first, and R_ShutdownStreamBuffers
 * needs them to exist still, as it binds them to unmap them.
 */
#include "engine/renderer/buffers/Streaming.h"

#include <cstddef>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"

bufferRing_t tessVertexRing;
bufferRing_t tessIndexRing;

namespace {

// 10 ms per wait; each time it runs out, the ring logs a warning and waits again.
constexpr GLuint64 kRingWaitNanoseconds = 10'000'000;
// Unsynchronized mapping makes the driver skip waiting for earlier draws. That holds only because
// a window lies behind all written elements or in freshly orphaned storage.
constexpr GLbitfield kWindowAccess = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT |
                                     GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_UNSYNCHRONIZED_BIT;

// One streaming buffer: its target, element size, the elements of one batch and of the whole
// buffer, and its ring in mode C.
struct Stream {
  GLenum target;
  uint32_t elementSize;
  uint32_t batchElements;
  uint32_t bufferElements;
  // A reference, so that code holding a const Stream can still advance the ring.
  bufferRing_t& ring;
};

const Stream kVertexStream{GL_ARRAY_BUFFER, sizeof(shaderVertex_t), kMaxBatchVertexes,
                           kStreamVertexes, tessVertexRing};
const Stream kIndexStream{GL_ELEMENT_ARRAY_BUFFER, sizeof(glIndex_t), kMaxBatchIndexes,
                          kStreamIndexes, tessIndexRing};

void R_InitBufferRing(GLenum target, uint32_t elementSize, uint32_t numElements,
                      bufferRing_t& ring) {
  // The cast comes first so that the product is computed in pointer width: 40 bytes * 104857
  // vertices * 4 segments = 16777120.
  GLsizeiptr total = GLsizeiptr(elementSize) * numElements * kRingSegments;
  glBufferStorage(target, total, nullptr, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT);
  // The mapping is not coherent, so writes reach the GPU only through the explicit flush in
  // UploadBatch.
  ring.base = static_cast<uint8_t*>(glMapBufferRange(
      target, 0, total, GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_FLUSH_EXPLICIT_BIT));
  ring.elementSize = elementSize;
  ring.elementsPerSegment = numElements;
  ring.activeSegment = 0;
  // Segment 0 is in use; it gets its fence when it is left.
  ring.fences[0] = nullptr;
  // The other segments get a fence at once, so the first rotation into each finds a sync object to
  // wait on and delete, as later ones do.
  for (int segment = 1; segment < kRingSegments; ++segment) {
    ring.fences[segment] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  }
}

void AllocateStream(const Stream& stream, uint32_t numElements) {
  if (R_StreamingMode() == StreamingMode::C) {
    R_InitBufferRing(stream.target, stream.elementSize, numElements, stream.ring);
  } else {
    glBufferData(stream.target, GLsizeiptr(stream.elementSize) * numElements, nullptr,
                 GL_DYNAMIC_DRAW);
  }
}

// A writable window of one batch behind what was written (modes B and C); written may restart.
uint8_t* MapWindow(const Stream& stream, uint32_t& written) {
  if (R_StreamingMode() == StreamingMode::C) {
    bufferRing_t& ring = stream.ring;
    // A whole batch must fit before the segment's end, since its final size is unknown here. With
    // 104857 vertices a segment and batches of 10000, written = 94857 still fits in segment 0,
    // while 94858 rotates.
    if (ring.elementsPerSegment * uint32_t(ring.activeSegment + 1) <
        written + stream.batchElements) {
      written = R_RotateBufferRing(ring);
    }
    return ring.base + std::size_t(written) * stream.elementSize;
  }
  if (stream.bufferElements - written < stream.batchElements) {
    // Orphaning: GL gives the buffer new storage while pending draws keep reading the old one, so
    // writing can restart at 0 without a wait. The size is the stream's constant, so a mode B
    // buffer must have been created with that many elements.
    glBufferData(stream.target, GLsizeiptr(stream.bufferElements) * stream.elementSize, nullptr,
                 GL_DYNAMIC_DRAW);
    written = 0;
  }
  return static_cast<uint8_t*>(
      glMapBufferRange(stream.target, GLintptr(written) * stream.elementSize,
                       GLsizeiptr(stream.batchElements) * stream.elementSize, kWindowAccess));
}

// Makes the batch's count elements at data visible to the GPU and returns their first element.
// In modes B and C a batch built in the CPU arrays is copied into a window first: the buffers
// there take no plain uploads (immutable storage, or data the GPU may still read at offset 0).
template <typename Element>
uint32_t UploadBatch(const Stream& stream, Element*& data, Element* cpuArray, uint32_t count,
                     uint32_t& written) {
  GLsizeiptr bytes = GLsizeiptr(count) * stream.elementSize;
  StreamingMode mode = R_StreamingMode();
  if (mode == StreamingMode::A) {
    glBufferSubData(stream.target, 0, bytes, cpuArray);
    return 0;
  }
  // Nothing was mapped or built: nothing to upload.
  if (data == nullptr) return written;
  // MapWindow may rotate or orphan and so change written; the flush and the returned first element
  // must use the value it leaves.
  if (data == cpuArray) {
    data = reinterpret_cast<Element*>(MapWindow(stream, written));
    std::memcpy(data, cpuArray, std::size_t(bytes));
  }
  // Flush offsets count from the start of the mapping. The ring is mapped from byte 0 and needs
  // the full offset; a mode B mapping starts at the window itself.
  if (mode == StreamingMode::C) {
    glFlushMappedBufferRange(stream.target, GLintptr(written) * stream.elementSize, bytes);
  } else {
    glFlushMappedBufferRange(stream.target, 0, bytes);
    glUnmapBuffer(stream.target);
  }
  uint32_t first = written;
  written += count;
  // Null tells Tess_MapVBOs that the next batch needs a new window.
  data = nullptr;
  return first;
}

// The ring's buffer must be bound to target. The active segment has no fence, because rotation
// deletes the one it waited on.
void UnmapRing(GLenum target, bufferRing_t& ring) {
  glUnmapBuffer(target);
  for (int segment = 0; segment < kRingSegments; ++segment) {
    if (segment != ring.activeSegment && ring.fences[segment] != nullptr) {
      glDeleteSync(ring.fences[segment]);
    }
    ring.fences[segment] = nullptr;
  }
  ring.base = nullptr;
}

}  // namespace

// Worked out from glConfigExt on each call, so those flags must stay the same from buffer creation
// to shutdown; otherwise a ring would be handled as a plain buffer or the reverse.
StreamingMode R_StreamingMode() {
  if (!glConfigExt.mapBufferRangeAvailable) return StreamingMode::A;
  if (glConfigExt.bufferStorageAvailable && glConfigExt.syncAvailable) return StreamingMode::C;
  return StreamingMode::B;
}

VBO* R_CreateStreamVBO(uint32_t numVertexes) {
  R_SyncRenderThread();
  VBO* vbo = R_AllocateVBO("tessVertexArray_VBO");
  vbo->usage = GL_DYNAMIC_DRAW;
  vbo->vertexCount = numVertexes;
  vbo->size = numVertexes * uint32_t(sizeof(shaderVertex_t));
  constexpr GLsizei kStride = sizeof(shaderVertex_t);
  vbo->attribs[ATTR_INDEX_POSITION] = {
      3, GL_FLOAT, GL_FALSE, kStride, offsetof(shaderVertex_t, xyz), 0};
  // Normalised bytes reach the shader as 0..1, and the normalised shorts below as -1..1.
  vbo->attribs[ATTR_INDEX_COLOR] = {
      4, GL_UNSIGNED_BYTE, GL_TRUE, kStride, offsetof(shaderVertex_t, color), 0};
  vbo->attribs[ATTR_INDEX_QTANGENT] = {
      4, GL_SHORT, GL_TRUE, kStride, offsetof(shaderVertex_t, qtangents), 0};
  vbo->attribs[ATTR_INDEX_TEXCOORD] = {
      4, GL_FLOAT, GL_FALSE, kStride, offsetof(shaderVertex_t, texCoords), 0};
  vbo->attribBits = ATTR_POSITION | ATTR_COLOR | ATTR_QTANGENT | ATTR_TEXCOORD;
  glGenBuffers(1, &vbo->buffer);
  R_BindVBO(vbo);
  AllocateStream(kVertexStream, numVertexes);
  R_BindNullVBO();
  GL_CheckErrors(__FILE__, __LINE__);
  return vbo;
}

IBO* R_CreateStreamIBO(uint32_t numIndexes) {
  R_SyncRenderThread();
  IBO* ibo = R_AllocateIBO("tessVertexArray_IBO");
  ibo->indexCount = numIndexes;
  ibo->size = numIndexes * uint32_t(sizeof(glIndex_t));
  glGenBuffers(1, &ibo->buffer);
  R_BindIBO(ibo);
  AllocateStream(kIndexStream, numIndexes);
  R_BindNullIBO();
  GL_CheckErrors(__FILE__, __LINE__);
  return ibo;
}

uint32_t R_RotateBufferRing(bufferRing_t& ring) {
  // This fence covers the draws issued so far, so the batches in the segment being left must have
  // been drawn before the ring rotates.
  ring.fences[ring.activeSegment] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  ring.activeSegment = (ring.activeSegment + 1) % kRingSegments;
  GLsync& fence = ring.fences[ring.activeSegment];
  // The flush bit sends the fence to the GPU; without it the wait could be for a command that was
  // never submitted.
  while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kRingWaitNanoseconds) ==
         GL_TIMEOUT_EXPIRED) {
    Log::Warn("long wait for GL buffer");
  }
  glDeleteSync(fence);
  // Keeps the rule that the active segment holds no fence. From segment 0 the result is 104857 for
  // a vertex ring; from segment 3 it wraps to 0.
  fence = nullptr;
  return ring.elementsPerSegment * uint32_t(ring.activeSegment);
}

void Tess_MapVBOs(bool forceCPU) {
  TessStream& tess = tessStream;
  if (forceCPU || R_StreamingMode() == StreamingMode::A) {
    tess.verts = tess.vertsBuffer;
    tess.indexes = tess.indexesBuffer;
    return;
  }
  // A pointer still set belongs to a batch not yet uploaded and is kept; mapping a buffer that is
  // already mapped is a GL error.
  if (tess.verts == nullptr) {
    R_BindVBO(tess.vbo);
    tess.verts = reinterpret_cast<shaderVertex_t*>(MapWindow(kVertexStream, tess.vertsWritten));
  }
  if (tess.indexes == nullptr) {
    R_BindIBO(tess.ibo);
    tess.indexes = reinterpret_cast<glIndex_t*>(MapWindow(kIndexStream, tess.indexesWritten));
  }
}

void Tess_UpdateVBOs() {
  TessStream& tess = tessStream;
  GL_LogComment("--- Tess_UpdateVBOs( ) ---\n");
  GL_CheckErrors(__FILE__, __LINE__);
  if (tess.numVertexes >= 1 && tess.numVertexes <= uint32_t(kMaxBatchVertexes)) {
    GL_LogComment("glBufferSubData( vbo = '%s', numVertexes = %i )\n", tess.vbo->name,
                  int(tess.numVertexes));
    R_BindVBO(tess.vbo);
    // Vertices and indexes advance separately, so one stream may restart while the other goes on;
    // hence the two base values.
    tess.vertexBase = UploadBatch(kVertexStream, tess.verts, tess.vertsBuffer, tess.numVertexes,
                                  tess.vertsWritten);
    GL_CheckErrors(__FILE__, __LINE__);
  }
  if (tess.numIndexes >= 1 && tess.numIndexes <= uint32_t(kMaxBatchIndexes)) {
    R_BindIBO(tess.ibo);
    tess.indexBase = UploadBatch(kIndexStream, tess.indexes, tess.indexesBuffer, tess.numIndexes,
                                 tess.indexesWritten);
    GL_CheckErrors(__FILE__, __LINE__);
  }
}

void Tess_UnmapWindows() {
  TessStream& tess = tessStream;
  if (R_StreamingMode() == StreamingMode::B) {
    // Pointers into the CPU arrays have no mapping behind them to undo.
    if (tess.verts != nullptr && tess.verts != tess.vertsBuffer) {
      R_BindVBO(tess.vbo);
      glUnmapBuffer(GL_ARRAY_BUFFER);
    }
    if (tess.indexes != nullptr && tess.indexes != tess.indexesBuffer) {
      R_BindIBO(tess.ibo);
      glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    }
  }
  // The written counters stay as they are, so the room of a dropped batch is handed out again.
  tess.verts = nullptr;
  tess.indexes = nullptr;
}

void R_ShutdownStreamBuffers() {
  TessStream& tess = tessStream;
  StreamingMode mode = R_StreamingMode();
  if (mode == StreamingMode::C && tessVertexRing.base != nullptr) {
    R_BindVBO(tess.vbo);
    UnmapRing(GL_ARRAY_BUFFER, tessVertexRing);
    R_BindIBO(tess.ibo);
    UnmapRing(GL_ELEMENT_ARRAY_BUFFER, tessIndexRing);
  }
  // After the rings are unmapped the write pointers would dangle; this clears them, and in mode B
  // also ends an open mapping.
  Tess_UnmapWindows();
  R_BindNullVBO();
  R_BindNullIBO();
}
