// The frame records: each holds a frame's 2 MiB command area, its 2D and scene polygons and its
// visibility tests. With r_smp the front end fills one record while the back end executes the
// list of the other.
//
// The front end (main thread) writes only the record of its current frame parity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/renderer/commands/RenderCommands.h"
#include "engine/renderer/state/DebugDrawRecords.h"
#include "engine/renderer/state/MaterialViews.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/ViewRecords.h"

constexpr int kCommandAreaSize = 2 * 1024 * 1024;
// Always left free behind the last command, so that the end-of-list marker fits.
constexpr int kEndOfListReserve = 8;
static_assert(sizeof(EndOfListCommand) <= kEndOfListReserve);

struct RenderCommandList {
  alignas(alignof(std::max_align_t)) uint8_t cmds[kCommandAreaSize];
  int32_t used;
};

struct BackEndFrameData {
  frameEntity_t* entities;      // kMaxRefEntities
  trRefLight_t* lights;         // kMaxRefLights
  drawSurf_t* drawSurfs;        // kMaxDrawSurfs, shared by every view of the frame
  interaction_t* interactions;  // kMaxInteractions, likewise; kept outside the hunk
  srfPoly_t* polys;             // r_maxpolys
  polyVert_t* polyVerts;        // r_maxpolyverts
  int32_t* polyIndexes;         // r_maxpolyverts
  int numVisTests;
  visTest_t visTests[kMaxVisTests];
  // The views of the world scene being rendered, for the material system.
  MaterialViewTable materialViews;
  RenderCommandList commands;
};

// Record 1 exists only when r_smp was on at start-up.
extern BackEndFrameData* backEndData[2];

// The record the front end fills this frame.
inline BackEndFrameData& R_CurrentFrameData() { return *backEndData[rendererGlobals.smpFrame]; }

// The debug geometry of each frame record, outside the hunk so that its storage is kept.
extern DebugDrawRecording debugDrawRecords[2];
inline DebugDrawRecording& R_CurrentDebugDraw() {
  return debugDrawRecords[rendererGlobals.smpFrame];
}

// Allocates the records and their arrays from the hunk (the interaction rings once, from the
// heap): record 0, and record 1 with r_smp.
void R_InitFrameData();

// At the start and at the end of every frame: the front end moves to the other record with r_smp,
// empties its command list and starts the frame's and the scene's counts at 0.
void R_InitNextFrame();

// Room for one more command of type Command in the current frame's list, constructed there with
// its fields left for the adder to fill; null when it does not fit and must not be queued.
template <typename Command>
Command* R_GetCommandBuffer() {
  // Commands lie back to back: one alignment for all keeps every one of them aligned.
  static_assert(alignof(Command) == alignof(RenderCommand));
  RenderCommandList& list = R_CurrentFrameData().commands;
  if (std::size_t(list.used) + sizeof(Command) + kEndOfListReserve > kCommandAreaSize) {
    return nullptr;
  }
  void* at = list.cmds + list.used;
  list.used += int32_t(sizeof(Command));
  return new (at) Command;
}
