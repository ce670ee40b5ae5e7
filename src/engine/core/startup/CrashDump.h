// Crash reports written out of process. Start-up forks once: the process the user started becomes
// the crash server (its own executable "crash_server" in the lib path), the child goes on as the
// engine with crash-signal handlers that hand the server a report (signal, faulting address,
// backtrace) over a socket pair; the server adds the memory map and writes the report under
// "crashdump/" in the home path.
//
// Main thread only, during start-up, before the singleton accept thread starts.
#pragma once

#include <string>

#include "engine/filesystem/Path.h"
#include "engine/filesystem/SearchPaths.h"

namespace Sys {

// The canonical home path joined with "crashdump/". Also where the gamelogic host writes the
// crash dumps of its modules.
inline std::string CrashDumpPath() {
  return FS::Path::Join(FS::GetHomePath(), "crashdump/");
}

// Creates the crash-dump directory and, when useCrashHandlers is set and
// "common.breakpad.enabled" is on, starts the crash server. Every failure leaves the engine running
// without crash reports, with a warning.
void SetUpCrashDumps(bool useCrashHandlers);

}  // namespace Sys
