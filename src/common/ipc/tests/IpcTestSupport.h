// Helpers for tests that talk over real sockets to real peers: forked children, module loops,
// descriptor leak checks and drop expectations.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "common/ipc/Channel.h"
#include "engine/core/System.h"

namespace TestSupport {

// The lowest free descriptor number: the same value before and after an operation shows that it
// left no descriptor open.
inline int LowestFreeFd() {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

inline bool IsOpenFd(int fd) { return fcntl(fd, F_GETFD) != -1; }

inline bool IsCloseOnExec(int fd) {
  int flags = fcntl(fd, F_GETFD);
  return flags != -1 && (flags & FD_CLOEXEC);
}

// Runs f, which must drop with exactly message. Waits out the window in which quick drops in a
// row become fatal first, so that any number of these may follow each other in one process.
template <typename F>
void ExpectDrop(F&& f, const std::string& message) {
  std::this_thread::sleep_for(std::chrono::milliseconds(110));
  try {
    f();
    ADD_FAILURE() << "no drop, expected: " << message;
  } catch (const Sys::DropErr& err) {
    EXPECT_EQ(err.message(), message);
  }
}

// A forked child that runs body and exits with its result: 0 for success, any other value for a
// failed check in the child, 100 for a drop (its message goes to stderr).
class ChildProcess {
 public:
  template <typename Body>
  static ChildProcess Fork(Body&& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      int status;
      try {
        status = body();
      } catch (const Sys::DropErr& err) {
        std::fprintf(stderr, "child dropped: %s\n", err.what());
        status = 100;
      }
      _exit(status);
    }
    EXPECT_GT(pid, 0);
    return ChildProcess(pid);
  }
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  // The child's exit code, -1 when a signal ended it.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
};

// The top level of a module: serves the engine's messages until the exit message. Only
// synchronous messages of the engine allow the module to call back, so that starts off.
template <typename Handler>
void ServeUntilExit(IPC::Channel& channel, Handler&& handler) {
  channel.SetCanSendSyncMsg(false);
  IPC::Reader reader;
  for (;;) {
    uint32_t id = channel.GetSocket().ReceiveMessage(reader);
    if (id == IPC::kExitId) return;
    handler(id, reader);
  }
}

}  // namespace TestSupport
