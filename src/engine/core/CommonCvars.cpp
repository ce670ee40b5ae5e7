/*
 * Defines two boolean cvars, both off by default, that are registered as static objects.
 */
#include "engine/core/CommonCvars.h"

#include "engine/core/System.h"

namespace Sys {
namespace {

Cvar::Callback<Cvar::Cvar<bool>> pedanticShutdown("common.pedanticShutdown",
                                                  "run useless shutdown procedures before exit",
                                                  Cvar::NONE, false, [](bool pedantic) {
                                                    SetPedanticShutdown(pedantic);
                                                  });

}  // namespace

// Outside the unnamed namespace because the header declares it extern, whereas the cvar above
// hands its value on through its callback.
Cvar::Cvar<bool> shutdownOnDrop("common.shutdownOnDrop", "shut down engine on game drop",
                                Cvar::TEMPORARY, false);

}  // namespace Sys
