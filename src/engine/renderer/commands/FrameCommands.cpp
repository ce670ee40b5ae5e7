// The back end of the frame-level commands.
#include "engine/renderer/commands/RenderCommands.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/sys/GLWindow.h"

const RenderCommand* EndOfListCommand::ExecuteSelf() const { return nullptr; }

const RenderCommand* DrawBufferCommand::ExecuteSelf() const {
  GL_LogComment("--- DrawBufferCommand::ExecuteSelf ---\n");
  GL_DrawBuffer(GLenum(buffer));
  glState.finishCalled = false;
  return NextCommand(this);
}

const RenderCommand* RenderFinishCommand::ExecuteSelf() const {
  glFinish();
  return NextCommand(this);
}

// FIXME: the end of the tessellator's batch, the image display of r_showImages and the overdraw
// count come with the 2D back end.
const RenderCommand* SwapBuffersCommand::ExecuteSelf() const {
  GL_LogComment("***************** RB_SwapBuffers *****************\n\n\n");
  GLimp_EndFrame();
  return NextCommand(this);
}
