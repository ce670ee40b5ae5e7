// The cvars of the log system: "logs.level.<name>" of every logger, the repeat-suppression settings
// and the log-file settings. Changes are stored into the atomics that log calls read from any
// thread, so the cvars themselves stay main-thread only.
#pragma once

#include <string>

#include "engine/core/Cvar.h"

namespace Log {

// Read by start-up when it opens the log file.
extern Cvar::Cvar<std::string> logFileName;
extern Cvar::Cvar<bool> logFileOverwrite;
extern Cvar::Cvar<bool> logFileForceFlush;

// Gives the loggers made on other threads their level cvar; main thread only.
void BindDeferredLevelCvars();

}  // namespace Log
