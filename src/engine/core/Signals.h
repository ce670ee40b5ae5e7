// Termination and crash signals.
//
// Termination signals (SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGHUP) are blocked in every thread but
// the signal thread: the first queues "quit", a second one after two seconds forces a fatal
// shutdown, and any after the following second ends the process with status 255. Crash signals
// become a fatal error naming the signal.
#pragma once

#include <signal.h>

namespace Sys {

inline constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGQUIT, SIGPIPE, SIGHUP};
inline constexpr int kCrashSignals[] = {SIGILL, SIGFPE, SIGSEGV, SIGABRT, SIGBUS, SIGTRAP};

// Installs the crash-signal handler for SIGILL, SIGFPE, SIGSEGV, SIGABRT, SIGBUS and SIGTRAP.
void InstallCrashHandlers();

// Blocks the termination signals in the calling thread; threads created afterwards inherit it.
void BlockTerminationSignals();

// Starts the detached signal thread. Call after BlockTerminationSignals, before other threads.
// Fatal when the thread cannot be created.
void StartSignalThread();

}  // namespace Sys
