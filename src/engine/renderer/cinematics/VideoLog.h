// The logger every video message goes to.
#pragma once

#include "engine/core/Log.h"

extern const Log::Logger videoLog;
