// The back end of the frame-level commands.
#include "engine/renderer/commands/BackEndHooks.h"
#include "engine/renderer/commands/Overdraw.h"
#include "engine/renderer/commands/RenderCommands.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/sys/GLWindow.h"

// The context may pass to another thread before the next list: nothing stays collected.
const RenderCommand* EndOfListCommand::ExecuteSelf() const {
  RB_FlushBatch();
  // Null is what ends the loop in RB_ExecuteRenderCommands, so every list must close with this
  // command.
  return nullptr;
}

const RenderCommand* DrawBufferCommand::ExecuteSelf() const {
  GL_LogComment("--- DrawBufferCommand::ExecuteSelf ---\n");
  GL_DrawBuffer(GLenum(buffer));
  glState.finishCalled = false;
  return NextCommand(this);
}

const RenderCommand* RenderFinishCommand::ExecuteSelf() const {
  // Blocks the executing thread until GL has completed all earlier commands.
  glFinish();
  return NextCommand(this);
}

const RenderCommand* SwapBuffersCommand::ExecuteSelf() const {
  RB_BeforeSwap();
  // The overdraw count is read back before GLimp_EndFrame, while the stencil still belongs to the
  // frame being measured. The hook runs first, so anything it draws comes before that reading.
  if (r_measureOverdraw->integer != 0) RB_MeasureOverdraw();
  GL_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
  GLimp_EndFrame();
  backEnd.projection2D = false;
  return NextCommand(this);
}
