// A logger that nothing refers to; its test proves that the way programs link the subsystems keeps
// such self-registering objects.
#include "engine/core/Log.h"

namespace {
const Log::Logger probeLogger("test.registrationProbe");
}
