#include "engine/renderer/commands/Execution.h"

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/renderer/commands/FileWrites.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/commands/PerformanceCounters.h"
#include "engine/renderer/commands/VideoFrames.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/MaterialSystemHooks.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/thread/RenderThread.h"
#include "engine/sys/GLWindow.h"

namespace {

// The context comes back to the main thread even when the wait raises what ended a list.
struct TakeContextBack {
  TakeContextBack() = default;
  TakeContextBack(const TakeContextBack&) = delete;
  TakeContextBack& operator=(const TakeContextBack&) = delete;
  ~TakeContextBack() { GLimp_MakeCurrent(); }
};

// What the finished list made for the main thread to pass on.
void DeliverBackEndOutput() {
  R_WriteQueuedFiles();
  R_WriteQueuedVideoFrames();
}

// What a list made before a drop ended it is passed on all the same, while the buffers it points
// into still live.
template <typename Run>
void RunThenDeliver(Run run) {
  try {
    run();
  } catch (...) {
    DeliverBackEndOutput();
    throw;
  }
  DeliverBackEndOutput();
}

}  // namespace

void R_IssueRenderCommands(bool runPerformanceCounters) {
  RenderCommandList& list = R_CurrentFrameData().commands;
  // The render thread may still run this very list when no frame toggled since it was handed
  // over: its end is written only once the thread is idle.
  if (glConfig.smpActive) {
    if (r_showSmp->integer != 0) Log::Notice(GLimp_RenderThreadBusy() ? "R" : ".");
    try {
      RunThenDeliver(GLimp_WaitForRenderThread);
    } catch (...) {
      list.used = 0;
      throw;
    }
  }
  new (list.cmds + list.used) EndOfListCommand();
  list.used = 0;
  if (runPerformanceCounters) R_PerformanceCounters();
  if (r_skipBackEnd->integer != 0) return;

  const auto* first = reinterpret_cast<const RenderCommand*>(list.cmds);
  // The render thread, if any, is idle: the back end's record can be written.
  backEnd.frameCount = rendererGlobals.frameCount;
  R_LatchVideoRecording();
  if (glConfig.smpActive) {
    GLimp_SubmitToRenderThread(first);
  } else {
    RunThenDeliver([first] { RB_ExecuteRenderCommands(first); });
  }
}

void R_SyncRenderThread() {
  if (!rendererGlobals.registered) return;
  if (!glConfig.smpActive) {
    R_IssueRenderCommands(false);
    return;
  }
  TakeContextBack takeBack;
  R_IssueRenderCommands(false);
  RunThenDeliver(GLimp_WaitForRenderThread);
}

void RB_ExecuteRenderCommands(const RenderCommand* first) {
  GL_LogComment("--- RB_ExecuteRenderCommands ---\n");
  int start = Sys::Milliseconds();
  const auto* firstOfRecord0 =
      reinterpret_cast<const RenderCommand*>(backEndData[0]->commands.cmds);
  // Without r_smp there is no second record.
  backEnd.smpFrame = first != firstOfRecord0 ? 1 : 0;
  materialSystemHooks.frameStart = true;
  for (const RenderCommand* command = first; command != nullptr;) {
    command = command->ExecuteSelf();
  }
  backEndMsec = Sys::Milliseconds() - start;
}
