// The tessellator's streaming buffers, into which every batch is written each time it is drawn,
// with three ways of getting it there chosen from what the driver offers:
//   A  no mapped ranges: the batch is built in the CPU arrays and uploaded at offset 0;
//   B  mapped ranges: each batch maps a window behind the last, and the buffer is orphaned when
//      less than a batch is left;
//   C  mapped ranges, immutable storage and fences: a ring of four segments mapped for good;
//      a segment is reused only once the GPU passed the fence placed when it was left.
//
// Creation runs on the main thread; mapping and uploading on the thread that holds the context.
#pragma once

#include <cstdint>

#include "engine/renderer/gl/BufferObjects.h"

enum class StreamingMode { A, B, C };
StreamingMode R_StreamingMode();

// Elements of the streaming buffers in modes B and C: far more than one batch.
constexpr uint32_t kStreamVertexes = 0x19999;
constexpr uint32_t kStreamIndexes = 0x100000;
constexpr int kRingSegments = 4;

// A persistently mapped buffer of four segments (mode C).
struct bufferRing_t {
  uint8_t* base;
  uint32_t elementSize;
  uint32_t elementsPerSegment;
  int activeSegment;
  GLsync fences[kRingSegments];
};
extern bufferRing_t tessVertexRing;
extern bufferRing_t tessIndexRing;

// The streaming buffers of the 40-byte vertex layout and of 32-bit indexes, listed with the
// others: plain buffers in modes A and B, rings in mode C.
VBO* R_CreateStreamVBO(uint32_t numVertexes);
IBO* R_CreateStreamIBO(uint32_t numIndexes);
// Unmaps the rings (mode C) or a mapped window (mode B) and deletes the rings' fences.
void R_ShutdownStreamBuffers();
// Forgets the batch's write pointers, unmapping the windows of mode B they point into; the rings
// of mode C stay mapped.
void Tess_UnmapWindows();

// Fences the active segment, moves to the next and waits until the GPU is done with it; returns
// its first element.
uint32_t R_RotateBufferRing(bufferRing_t& ring);

// Points the tessellator's write pointers at room for one batch: the CPU arrays when asked or in
// mode A, else a window of the streaming buffers.
void Tess_MapVBOs(bool forceCPU);
// Uploads the batch's vertices (1..10000) and indexes (1..60000), or flushes and unmaps their
// windows; other counts upload nothing.
void Tess_UpdateVBOs();
