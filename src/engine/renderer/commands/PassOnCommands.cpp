#include "engine/renderer/commands/BackEndHooks.h"
#include "engine/renderer/commands/RenderCommands.h"

RenderCommandBackEnds renderCommandBackEnds;

void RB_FlushBatch() {
  if (renderCommandBackEnds.flushBatch != nullptr) renderCommandBackEnds.flushBatch();
}

void RB_BeforeSwap() {
  if (renderCommandBackEnds.beforeSwap != nullptr) renderCommandBackEnds.beforeSwap();
}

#define R_HOOKED(Command)                                           \
  const RenderCommand* Command::ExecuteSelf() const {               \
    auto* backEnd = renderCommandBackEnds.Command;                  \
    return backEnd != nullptr ? backEnd(*this) : NextCommand(this); \
  }
R_HOOKED_COMMANDS(R_HOOKED)
#undef R_HOOKED

// FIXME: the back end of these commands comes with the drawing of views, post-processing and
// lights; until then each passes on to the next.
#define R_PASS_ON(Command) \
  const RenderCommand* Command::ExecuteSelf() const { return NextCommand(this); }
R_PASS_ON(ClearBufferCommand)
R_PASS_ON(SetupLightsCommand)
R_PASS_ON(DrawViewCommand)
R_PASS_ON(PreparePortalCommand)
R_PASS_ON(FinalisePortalCommand)
R_PASS_ON(RenderPostProcessCommand)
#undef R_PASS_ON
