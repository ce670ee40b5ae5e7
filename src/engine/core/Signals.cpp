#include "engine/core/Signals.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include "engine/core/Command.h"
#include "engine/core/System.h"

namespace Sys {
namespace {

// How long a quit may take before a further signal forces the shutdown, and how long the forced
// shutdown may take before a further signal ends the process at once.
constexpr long kQuitGraceSeconds = 2;
constexpr long long kForcedShutdownGraceNanoseconds = 1'000'000'000LL;

// Steady-clock nanoseconds after which a further signal ends the process; 0 until the second.
std::atomic<long long> forcedShutdownDeadline{0};

sigset_t TerminationSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kTerminationSignals) sigaddset(&set, sig);
  return set;
}

void SleepFully(long seconds) {
  timespec remaining{seconds, 0};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

// Once the forced shutdown has started: a further signal ends the process when the shutdown has
// not finished within its second. Only async-signal-safe calls here.
void LateSignalHandler(int) {
  if (SteadyNanoseconds() < forcedShutdownDeadline.load()) return;
  _exit(255);
}

int WaitForSignal(const sigset_t& set) {
  int received = 0;
  while (sigwait(&set, &received) != 0) {
  }
  return received;
}

// The termination signals stay blocked here too and are taken with sigwait, so that the work
// they cause (queueing "quit", the forced shutdown) runs as ordinary code, not in a handler.
void SignalThreadMain() {
  sigset_t set = TerminationSet();
  WaitForSignal(set);
  Cmd::QueueCommandText("quit", false);
  // A quit that has not ended the process after this long is stuck; a signal that came meanwhile
  // stays pending and forces the shutdown at once.
  SleepFully(kQuitGraceSeconds);
  int received = WaitForSignal(set);
  forcedShutdownDeadline.store(SteadyNanoseconds() + kForcedShutdownGraceNanoseconds);
  struct sigaction action {};
  action.sa_handler = LateSignalHandler;
  sigfillset(&action.sa_mask);
  for (int sig : kTerminationSignals) sigaction(sig, &action, nullptr);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  Sys::Error("Forcing shutdown from signal: %s", strsignal(received));
}

void CrashHandler(int sig) { Sys::Error("Crashed with signal %d: %s", sig, strsignal(sig)); }

}  // namespace

void InstallCrashHandlers() {
  struct sigaction action {};
  action.sa_handler = CrashHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (int sig : kCrashSignals) sigaction(sig, &action, nullptr);
}

void BlockTerminationSignals() {
  sigset_t set = TerminationSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void StartSignalThread() {
  try {
    std::thread(SignalThreadMain).detach();
  } catch (const std::system_error& err) {
    Sys::Error("Could not create signal handling thread: %s", err.what());
  }
}

}  // namespace Sys
