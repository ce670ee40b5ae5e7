/*
 * Runs back end work through a table of function pointers, where a null entry makes the batch
 * flush or the swap step do nothing.
 */
#include "engine/renderer/commands/BackEndHooks.h"
#include "engine/renderer/commands/RenderCommands.h"

RenderCommandBackEnds renderCommandBackEnds;

void RB_FlushBatch() {
  if (renderCommandBackEnds.flushBatch != nullptr) renderCommandBackEnds.flushBatch();
}

void RB_BeforeSwap() {
  if (renderCommandBackEnds.beforeSwap != nullptr) renderCommandBackEnds.beforeSwap();
}

// Without a hook the list still advances, by the size of the command's own class.
#define R_HOOKED(Command)                                           \
  const RenderCommand* Command::ExecuteSelf() const {               \
    auto* backEnd = renderCommandBackEnds.Command;                  \
    return backEnd != nullptr ? backEnd(*this) : NextCommand(this); \
  }
R_HOOKED_COMMANDS(R_HOOKED)
#undef R_HOOKED
