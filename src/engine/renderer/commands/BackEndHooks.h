// The commands whose back end lies in a layer above the queue (the 2D drawing): that layer fills
// their slots when it is linked in, and a command without one passes on to the next.
#pragma once

#include "engine/renderer/commands/RenderCommands.h"

#define R_HOOKED_COMMANDS(X)     \
  X(SetColorCommand)             \
  X(ScissorSetCommand)           \
  X(SetMatrixTransformCommand)   \
  X(ResetMatrixTransformCommand) \
  X(StretchPicCommand)           \
  X(RotatedPicCommand) X(GradientPicCommand) X(Poly2dCommand) X(Poly2dIndexedCommand)

struct RenderCommandBackEnds {
#define R_HOOK_SLOT(Command) const RenderCommand* (*Command)(const ::Command& command);
  R_HOOKED_COMMANDS(R_HOOK_SLOT)
#undef R_HOOK_SLOT
  // Draws the batch still being collected, before a list ends or the window is swapped.
  void (*flushBatch)();
};

// Runs flushBatch when there is one.
void RB_FlushBatch();
// Filled once during static initialisation, read by the executing thread.
extern RenderCommandBackEnds renderCommandBackEnds;
