// Process-wide switches of the common layer registered at start-up.
#pragma once

#include "engine/core/Cvar.h"

namespace Sys {

// "common.shutdownOnDrop": the frame-loop guard turns a drop into a quit when it is set.
extern Cvar::Cvar<bool> shutdownOnDrop;

}  // namespace Sys
