// The commands whose back end lies in a layer above the queue (2D drawing, views, colour grading):
// that layer fills their slots when it is linked in, and a command without one passes on to the
// next.
#pragma once

#include "engine/renderer/commands/RenderCommands.h"

// The 2D commands, filled by the 2D back end.
#define R_2D_COMMANDS(X)         \
  X(SetColorCommand)             \
  X(ScissorSetCommand)           \
  X(SetMatrixTransformCommand)   \
  X(ResetMatrixTransformCommand) \
  X(StretchPicCommand)           \
  X(RotatedPicCommand)           \
  X(GradientPicCommand)          \
  X(Poly2dCommand)               \
  X(Poly2dIndexedCommand)

// The commands of a 3D view, filled by the view back end.
#define R_VIEW_COMMANDS(X) \
  X(ClearBufferCommand)    \
  X(SetupLightsCommand)    \
  X(DrawViewCommand)       \
  X(DebugDrawCommand)      \
  X(PreparePortalCommand)  \
  X(FinalisePortalCommand) \
  X(RenderPostProcessCommand)

#define R_HOOKED_COMMANDS(X) R_2D_COMMANDS(X) R_VIEW_COMMANDS(X) X(SetColorGradingCommand)

struct RenderCommandBackEnds {
#define R_HOOK_SLOT(Command) const RenderCommand* (*Command)(const ::Command& command);
  R_HOOKED_COMMANDS(R_HOOK_SLOT)
#undef R_HOOK_SLOT
  // Draws the batch still being collected before a list ends.
  void (*flushBatch)();
  // Draws what ends a frame before the window is swapped.
  void (*beforeSwap)();
};

// Run the hooks of that name when there are any.
void RB_FlushBatch();
void RB_BeforeSwap();
// Filled once during static initialisation, read by the executing thread.
extern RenderCommandBackEnds renderCommandBackEnds;
