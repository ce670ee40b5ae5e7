#include "engine/core/startup/ProcessRelay.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "engine/core/Signals.h"

namespace Sys::ProcessRelay {
namespace {

// What a shell reports for a death by signal, should the signal not kill us.
constexpr int kSignalStatusBase = 128;

volatile sig_atomic_t forwardTo = 0;

void Forward(int sig, siginfo_t* info, void*) {
  // Not what the terminal sent the whole group, nor what this process raised itself.
  if (info->si_code == SI_KERNEL || info->si_pid == getpid() || forwardTo <= 0) return;
  int savedErrno = errno;
  kill(pid_t(forwardTo), sig);
  errno = savedErrno;
}

}  // namespace

void ForwardTerminationSignals(pid_t child) {
  forwardTo = child;
  struct sigaction action {};
  action.sa_sigaction = Forward;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kTerminationSignals) {
    sigaction(sig, &action, nullptr);
    sigaddset(&set, sig);
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void ExitLike(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) {
    int sig = WTERMSIG(waitStatus);
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(kSignalStatusBase + sig);
  }
  _exit(WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1);
}

void WaitAndExitLike(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) _exit(1);
  }
  ExitLike(status);
}

}  // namespace Sys::ProcessRelay
