// The logger of the whole audio system; its level is "logs.level.audio".
#pragma once

#include "engine/core/Log.h"

namespace Audio {

extern const Log::Logger audioLogger;

}  // namespace Audio
