/*
 * Brackets each frame on the main thread and queues its frame-level and view commands.
 * RE_BeginFrame applies changed GL settings and queues the draw buffer choice, the R_Add functions
 * append the views, and RE_EndFrame queues the swap, issues the list and turns to the next record.
 * GL calls made directly from here come after R_SyncRenderThread, which brings the context to this
 * thread. View commands carry copies of the front end's state because they execute later.
 */
#include "engine/renderer/commands/Frame.h"

#include <utility>

#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/TextureSampling.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/sys/GLWindow.h"
#include "engine/sys/SwapInterval.h"

namespace {

bool Registered() { return rendererGlobals.registered; }

void ApplyOverdrawMeasure() {
  // The modified flag lets one more pass through after the setting returns to 0, and that pass
  // turns the stencil counting off. While the setting is on, every frame synchronises here.
  if (r_measureOverdraw->integer == 0 && r_measureOverdraw->modified == 0) return;
  R_SyncRenderThread();
  GL_SetOverdrawStencil(r_measureOverdraw->integer != 0);
  r_measureOverdraw->modified = 0;
}

// Window changes need no context, but the swap interval is set on the context's thread.
void ApplyWindowSettings() {
  if (auto interval = r_swapInterval.GetModifiedValue()) {
    R_SyncRenderThread();
    GLimp_SetSwapInterval(*interval);
  }
  if (auto fullscreen = r_fullscreen.GetModifiedValue()) {
    // The window is touched only when its state differs from the setting. If the switch fails, a
    // queued vid_restart takes over.
    if (*fullscreen != GLimp_IsFullscreen() && !GLimp_SetFullscreen(*fullscreen)) {
      Log::Notice("Trying vid_restart");
      Cmd::QueueCommandText("vid_restart", false);
    }
  }
  if (auto noBorder = r_noBorder.GetModifiedValue()) GLimp_SetBordered(!*noBorder);
}

// The record now current holds the results the back end measured for its tests.
void TakeVisTestResults() {
  BackEndFrameData& frame = R_CurrentFrameData();
  for (int i = 0; i < frame.numVisTests; ++i) {
    const visTest_t& test = frame.visTests[i];
    // Handles start at 1, so handle 1 means slot 0. Handle 0 wraps to the largest unsigned value
    // and fails the range check below, as negative handles do.
    unsigned slotIndex = unsigned(test.handle - 1);
    if (slotIndex >= unsigned(kMaxVisTests)) continue;
    visTestSlot_t& slot = rendererGlobals.visTestSlots[slotIndex];
    // The slot may have been freed or given another test since this one was queued, so a result
    // counts only if the slot still describes the same test.
    if (slot.registered && R_SameVisTest(slot, test.position, test.depthOffset, test.halfExtent)) {
      slot.lastResult = test.result;
    }
  }
  frame.numVisTests = 0;
}

// Null when the command area is full; the callers then queue nothing.
template <typename ViewCommand>
ViewCommand* QueueViewCommand() {
  auto* cmd = R_GetCommandBuffer<ViewCommand>();
  if (cmd == nullptr) return nullptr;
  cmd->refdef = rendererGlobals.refdef;
  cmd->viewParms = rendererGlobals.viewParms;
  return cmd;
}

}  // namespace

void RE_BeginFrame() {
  if (!Registered()) return;
  GL_LogComment("--- RE_BeginFrame ---\n");
  ++rendererGlobals.frameCount;
  rendererGlobals.frameSceneNum = 0;
  rendererGlobals.viewCount = 0;

  ApplyOverdrawMeasure();
  if (r_textureMode->modified != 0) {
    R_SyncRenderThread();
    GL_TextureMode(r_textureMode->string);
    r_textureMode->modified = 0;
  }
  if (r_checkGLErrors->integer > 0) {
    R_SyncRenderThread();
    GL_CheckErrors(__FILE__, __LINE__);
  }
  if (auto* cmd = R_GetCommandBuffer<DrawBufferCommand>()) {
    // Any string other than GL_FRONT, compared without regard to case, selects the back buffer.
    cmd->buffer = Str::IsIEqual(r_drawBuffer->string, "GL_FRONT") ? GL_FRONT : GL_BACK;
  }
}

void RE_EndFrame(int* frontEndMsec, int* backEndMsecOut) {
  if (!Registered()) return;
  ApplyWindowSettings();
  R_GetCommandBuffer<SwapBuffersCommand>();
  R_IssueRenderCommands(true);
  // The order matters. R_IssueRenderCommands has waited for the list before this one, so after the
  // switch to the other record its test results are complete and can be read. With a single
  // record, the list has just been executed on this thread.
  R_InitNextFrame();
  TakeVisTestResults();

  int frontEnd = std::exchange(rendererGlobals.frontEndMsec, 0);
  // Reads and clears in one step, as the render thread may be storing the time of the list just
  // submitted.
  int backEndTime = backEndMsec.exchange(0);
  if (frontEndMsec != nullptr) *frontEndMsec = frontEnd;
  if (backEndMsecOut != nullptr) *backEndMsecOut = backEndTime;
}

void RE_Finish() {
  if (!Registered()) return;
  Log::Notice("RE_Finish");
  R_GetCommandBuffer<RenderFinishCommand>();
}

void R_AddDrawViewCmd(bool depthPass) {
  if (auto* cmd = QueueViewCommand<DrawViewCommand>()) cmd->depthPass = depthPass;
}

void R_AddDebugDrawCmd(int firstBatch, int numBatches) {
  if (auto* cmd = R_GetCommandBuffer<DebugDrawCommand>()) {
    // Only a pointer is queued: the batches must stay unchanged until the list has executed.
    // R_InitNextFrame clears them when their record becomes current again.
    cmd->recording = &R_CurrentDebugDraw();
    cmd->firstBatch = firstBatch;
    cmd->numBatches = numBatches;
  }
}

void R_AddPreparePortalCmd(drawSurf_t* surface) {
  if (auto* cmd = QueueViewCommand<PreparePortalCommand>()) cmd->surface = surface;
}

void R_AddFinalisePortalCmd(drawSurf_t* surface) {
  if (auto* cmd = QueueViewCommand<FinalisePortalCommand>()) cmd->surface = surface;
}

void R_AddPostProcessCmd() {
  if (auto* cmd = QueueViewCommand<RenderPostProcessCommand>()) {
    // Scenes without a world leave the material system alone.
    const bool world = (cmd->refdef.flags & RDF_NOWORLDMODEL) == 0;
    // A new command's fields are not initialised, so the count must be zeroed for scenes without a
    // world.
    cmd->materialViews.count = 0;
    if (world) cmd->materialViews = R_CurrentFrameData().materialViews;
  }
}
