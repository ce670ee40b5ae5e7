// A process that stands in front of a child: the process the user started stays the one that
// shells, launchers and tests watch, so it passes termination requests on to the child and ends
// the way the child ended. Used by the crash server and by the engine when that server could not
// be started.
#pragma once

#include <sys/types.h>

namespace Sys::ProcessRelay {

// From now on the termination signals (SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGHUP) that another
// process sends to this one are sent on to child; those the terminal sends to its foreground
// process group reach the child by themselves and are not repeated. Unblocks them in the calling
// thread.
void ForwardTerminationSignals(pid_t child);

// Exits with the child's exit status, or dies of the signal that killed it (without a core file of
// its own).
[[noreturn]] void ExitLike(int waitStatus);

// Waits for child to end, then exits like it.
[[noreturn]] void WaitAndExitLike(pid_t child);

}  // namespace Sys::ProcessRelay
