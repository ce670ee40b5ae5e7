#include "engine/renderer/commands/RenderCommands.h"

// FIXME: the back end of these commands comes with the drawing of views, 2D, colour grading,
// post-processing and lights; until then each passes on to the next.
#define R_PASS_ON(Command) \
  const RenderCommand* Command::ExecuteSelf() const { return NextCommand(this); }
R_PASS_ON(SetColorCommand)
R_PASS_ON(ScissorSetCommand)
R_PASS_ON(SetMatrixTransformCommand)
R_PASS_ON(ResetMatrixTransformCommand)
R_PASS_ON(StretchPicCommand)
R_PASS_ON(RotatedPicCommand)
R_PASS_ON(GradientPicCommand)
R_PASS_ON(Poly2dCommand)
R_PASS_ON(Poly2dIndexedCommand)
R_PASS_ON(SetColorGradingCommand)
R_PASS_ON(ClearBufferCommand)
R_PASS_ON(SetupLightsCommand)
R_PASS_ON(DrawViewCommand)
R_PASS_ON(PreparePortalCommand)
R_PASS_ON(FinalisePortalCommand)
R_PASS_ON(RenderPostProcessCommand)
#undef R_PASS_ON
