/*
 * Defines the shared audio logger with warning as its default level.
 */
#include "engine/audio/al/AudioLog.h"

namespace Audio {

const Log::Logger audioLogger("audio", "", Log::Level::WARNING);

}  // namespace Audio
