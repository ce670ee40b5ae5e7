#include "engine/core/startup/CrashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "engine/core/startup/CrashProtocol.h"
#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/startup/ProcessRelay.h"
#include "engine/core/Signals.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace Sys {
namespace {

constexpr int kCrashSignalCount = sizeof(kCrashSignals) / sizeof(kCrashSignals[0]);
// Room for the handler when the crash is a stack overflow.
constexpr std::size_t kAlternateStackSize = 65536;

const Log::Logger logger("common.breakpad", "", Log::Level::NOTICE);
Cvar::Cvar<bool> enabled("common.breakpad.enabled",
                         "If enabled on startup, starts a process for recording crash dumps",
                         Cvar::INIT_ONLY | Cvar::TEMPORARY, true);

int engineEnd = -1;
struct sigaction previousHandlers[kCrashSignalCount];
std::atomic<bool> reporting{false};
alignas(16) char alternateStack[kAlternateStackSize];

void RestorePreviousHandlers() {
  for (int i = 0; i < kCrashSignalCount; ++i)
    sigaction(kCrashSignals[i], &previousHandlers[i], nullptr);
}

// Runs on the crashed thread: only async-signal-safe calls (backtrace is safe once warmed up).
void CrashHandler(int sig, siginfo_t* info, void*) {
  if (reporting.exchange(true)) {
    // Another thread is reporting; the process ends when it is done.
    for (;;) pause();
  }
  CrashProtocol::Message message{};
  std::memcpy(message.magic, CrashProtocol::kMagic, sizeof(message.magic));
  message.signal = sig;
  message.code = info->si_code;
  message.thread = static_cast<std::int32_t>(syscall(SYS_gettid));
  message.faultAddress = reinterpret_cast<std::uintptr_t>(info->si_addr);
  void* frames[CrashProtocol::kMaxFrames];
  message.frameCount = backtrace(frames, CrashProtocol::kMaxFrames);
  for (int i = 0; i < message.frameCount; ++i) {
    message.frames[i] = reinterpret_cast<std::uintptr_t>(frames[i]);
  }

  if (send(engineEnd, &message, sizeof(message), MSG_NOSIGNAL) == ssize_t(sizeof(message))) {
    pollfd reply{engineEnd, POLLIN, 0};
    char acknowledgement;
    if (poll(&reply, 1, CrashProtocol::kAcknowledgementTimeoutMs) > 0) {
      recv(engineEnd, &acknowledgement, 1, 0);
    }
  }

  // The engine's own crash handling (or the default action) takes over. A fault raises itself
  // again when the instruction runs again; a sent signal has to be raised again.
  RestorePreviousHandlers();
  if (info->si_code <= 0 || sig == SIGABRT) syscall(SYS_tgkill, getpid(), syscall(SYS_gettid), sig);
}

void ArmHandlers() {
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof(alternateStack);
  sigaltstack(&stack, nullptr);
  // The first backtrace loads the unwinder, which must not happen inside the handler.
  void* warmUp[1];
  backtrace(warmUp, 1);

  struct sigaction action {};
  action.sa_sigaction = CrashHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < kCrashSignalCount; ++i) {
    sigaction(kCrashSignals[i], &action, &previousHandlers[i]);
  }
}

bool CreateSocketPair(int& engine, int& server) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  engine = ends[0];
  server = ends[1];
  int on = 1;
  int flags = fcntl(server, F_GETFL);
  if (setsockopt(server, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 || flags < 0 ||
      fcntl(server, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(server, F_SETFD, 0) != 0) {
    close(engine);
    close(server);
    return false;
  }
  return true;
}

// In the process the user started: becomes the crash server, or, when it cannot be executed, a
// plain stand-in that waits for the engine, so that the engine never loses its terminal.
[[noreturn]] void BecomeServer(const std::string& program, int serverEnd, pid_t engine,
                               int execStatusPipe) {
  std::string descriptor = std::to_string(serverEnd);
  std::string directory = CrashDumpPath();
  std::string enginePid = std::to_string(engine);
  char* const argv[] = {const_cast<char*>(program.c_str()), descriptor.data(), directory.data(),
                        enginePid.data(), nullptr};
  execv(program.c_str(), argv);
  int error = errno;
  if (write(execStatusPipe, &error, sizeof(error)) < 0) {
    // The engine then takes the missing report for a successful start; nothing more to do.
  }
  close(execStatusPipe);
  close(serverEnd);
  ProcessRelay::ForwardTerminationSignals(engine);
  ProcessRelay::WaitAndExitLike(engine);
}

// Reads the errno that a child sends when its exec fails; 0 when the pipe just closes (the exec
// closed it) or cannot be read.
int ReadExecError(int pipeEnd) {
  int error = 0;
  ssize_t got;
  do {
    got = read(pipeEnd, &error, sizeof(error));
  } while (got < 0 && errno == EINTR);
  close(pipeEnd);
  return got == ssize_t(sizeof(error)) ? error : 0;
}

// Runs the program once without arguments (it only prints its usage) to learn whether this system
// can execute it at all, before the engine forks for good. Returns 0 or the errno of the failure.
int TryToExecute(const std::string& program) {
  int execStatus[2];
  if (pipe2(execStatus, O_CLOEXEC) != 0) return errno;
  char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t child = fork();
  if (child < 0) {
    int error = errno;
    close(execStatus[0]);
    close(execStatus[1]);
    return error;
  }
  if (child == 0) {
    int null = open("/dev/null", O_RDWR);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(null, fd);
    execv(program.c_str(), argv);
    int error = errno;
    if (write(execStatus[1], &error, sizeof(error)) < 0) _exit(127);
    _exit(127);
  }
  close(execStatus[1]);
  int error = ReadExecError(execStatus[0]);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
  return error;
}

bool StartCrashServer() {
  const std::string program = FS::Path::Join(FS::GetLibPath(), "crash_server");
  if (int error = TryToExecute(program)) {
    logger.Warn("Failed to start crash logging server: exec %s: %s", program, std::strerror(error));
    return false;
  }
  int engine, server;
  int execStatus[2];
  if (!CreateSocketPair(engine, server)) {
    logger.Warn("Failed to start crash logging server");
    return false;
  }
  if (pipe2(execStatus, O_CLOEXEC) != 0) {
    logger.Warn("Failed to start crash logging server: %s", std::strerror(errno));
    close(engine);
    close(server);
    return false;
  }
  logger.Debug("Starting crash server with the following command line: %s %s %s <child pid>",
               program, std::to_string(server), CrashDumpPath());

  pid_t child = fork();
  if (child < 0) {
    logger.Warn("Failed to start crash logging server: %s", std::strerror(errno));
    for (int fd : {engine, server, execStatus[0], execStatus[1]}) close(fd);
    return false;
  }
  if (child > 0) {
    close(engine);
    close(execStatus[0]);
    BecomeServer(program, server, child, execStatus[1]);
  }

  // The engine goes on in the child, which kept only this thread.
  close(server);
  close(execStatus[1]);
  int execError = ReadExecError(execStatus[0]);
  StartSignalThread();
  if (execError != 0) {
    logger.Warn("Failed to start crash logging server: exec %s: %s", program,
                std::strerror(execError));
    close(engine);
    return false;
  }
  engineEnd = engine;
  ArmHandlers();
  return true;
}

}  // namespace

void SetUpCrashDumps(bool useCrashHandlers) {
  const std::string directory = CrashDumpPath();
  logger.Debug("Creating crash dump path: %s", directory);
  std::error_code err;
  FS::RawPath::CreatePathTo(FS::Path::Join(directory, "x"), err);
  if (err) logger.Warn("Failed to create crash dump directory: %s", err.message());

  if (useCrashHandlers && enabled.Get() && StartCrashServer()) {
    logger.Notice("Starting crash logging server");
  }
}

}  // namespace Sys
