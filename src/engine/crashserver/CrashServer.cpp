// crash_server <descriptor> <crash-dump directory> <engine pid>
//
// Started by the engine in the process the user started, with the engine as its child. Waits for
// a crash report on the inherited SOCK_SEQPACKET descriptor, writes it with the engine's memory
// map into the crash-dump directory and acknowledges it; passes termination signals on to the
// engine, and exits the way the engine exits.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/core/startup/CrashProtocol.h"
#include "engine/core/startup/ProcessRelay.h"
#include "engine/crashserver/CrashReport.h"

namespace {

constexpr std::size_t kMaxMemoryMap = 4 * 1024 * 1024;
// Room in the control buffer for descriptors that a sender attaches. When they do not fit, the
// kernel sets MSG_CTRUNC and ReceiveReport refuses the message.
constexpr int kMaxReceivedDescriptors = 8;

bool ParseNumber(const char* text, long minimum, long& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  // Refuses an empty text, trailing characters such as "12x" and numbers out of range. The INT_MAX
  // limit lets main cast the value to int and pid_t without loss.
  return errno == 0 && end != text && *end == '\0' && value >= minimum && value <= INT_MAX;
}

std::string ReadMemoryMap(pid_t process) {
  std::string path = "/proc/" + std::to_string(process) + "/maps";
  std::FILE* file = std::fopen(path.c_str(), "re");
  std::string text;
  // An unreadable map gives an empty text; the report is still written, with "?" for each frame.
  if (file == nullptr) return text;
  char buffer[4096];
  std::size_t got;
  while (text.size() < kMaxMemoryMap && (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    text.append(buffer, got);
  }
  std::fclose(file);
  return text;
}

// Descriptors sent along with a message are already open in this process once recvmsg returns, so
// they stay open until someone closes them.
void CloseReceivedDescriptors(msghdr& header) {
  for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
       control = CMSG_NXTHDR(&header, control)) {
    if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) continue;
    // cmsg_len counts the header too. Two descriptors of four bytes leave 8 after the subtraction,
    // which gives a count of 2.
    std::size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(control) + i * sizeof(int), sizeof(int));
      close(fd);
    }
  }
}

// The sender's credentials, which the kernel attaches because the socket has SO_PASSCRED.
bool SenderCredentials(msghdr& header, ucred& sender) {
  for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
       control = CMSG_NXTHDR(&header, control)) {
    if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SCM_CREDENTIALS &&
        control->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
      std::memcpy(&sender, CMSG_DATA(control), sizeof(sender));
      return true;
    }
  }
  return false;
}

// Returns false when the engine's end is closed.
bool ReceiveReport(int socket, pid_t engine, const std::string& directory) {
  // The extra byte exposes messages that are too long: they fill one byte more than a Message, and
  // ParseMessage refuses that size.
  alignas(CrashProtocol::Message) char data[sizeof(CrashProtocol::Message) + 1];
  alignas(cmsghdr) char
      control[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * kMaxReceivedDescriptors)];
  iovec piece{data, sizeof(data)};
  msghdr header{};
  header.msg_iov = &piece;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  // MSG_DONTWAIT keeps the server from blocking here, where it would not notice the engine ending.
  ssize_t got = recvmsg(socket, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  if (got == 0) return false;
  // These errors are temporary and keep the socket in use; after any other error main stops
  // polling it.
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  // Done before the checks below, so that a refused message leaves no descriptors open either.
  CloseReceivedDescriptors(header);

  ucred sender{};
  // The kernel supplies the pid and uid, so a sender cannot pass for the engine by what it writes
  // in the message. Without credentials sender stays zeroed and the log shows process 0.
  if (!SenderCredentials(header, sender) || sender.pid != engine || sender.uid != getuid()) {
    std::fprintf(stderr, "crash_server: ignored a message from process %d\n", int(sender.pid));
    return true;
  }
  CrashProtocol::Message message;
  if ((header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) ||
      !CrashServer::ParseMessage(data, std::size_t(got), message)) {
    std::fprintf(stderr, "crash_server: ignored a malformed crash report\n");
    return true;
  }

  std::time_t now = std::time(nullptr);
  // The map is read before the acknowledgement goes out, while the engine can still be waiting for
  // it; a process that has exited has no map left to read.
  std::string report = CrashServer::FormatReport(message, engine, ReadMemoryMap(engine), now);
  std::string path = CrashServer::WriteReport(directory, report, engine, now);
  if (path.empty()) {
    std::fprintf(stderr, "crash_server: could not write a crash report in %s: %s\n",
                 directory.c_str(), std::strerror(errno));
  } else {
    std::fprintf(stderr, "crash_server: wrote crash report %s\n", path.c_str());
  }
  // Sent even when the file could not be written, whereas refused messages get no answer.
  // MSG_NOSIGNAL prevents a SIGPIPE if the engine has closed its end.
  send(socket, &CrashProtocol::kAcknowledgement, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return true;
}

// Does nothing, but has to be installed: SIGCHLD is ignored by default and would not interrupt
// ppoll.
void OnChild(int) {}

}  // namespace

int main(int argc, char** argv) {
  long descriptor, enginePid;
  if (argc != 4 || !ParseNumber(argv[1], 0, descriptor) || !ParseNumber(argv[3], 1, enginePid)) {
    std::fprintf(stderr, "usage: %s <descriptor> <crash-dump directory> <engine pid>\n",
                 argc > 0 ? argv[0] : "crash_server");
    return 2;
  }
  const int socket = int(descriptor);
  const pid_t engine = pid_t(enginePid);
  const std::string directory = argv[2];

  Sys::ProcessRelay::ForwardTerminationSignals(engine);
  // SIGCHLD stays blocked except while waiting, so that an engine ending between the check and
  // the wait still wakes the wait.
  struct sigaction onChild {};
  onChild.sa_handler = OnChild;
  sigemptyset(&onChild.sa_mask);
  sigaction(SIGCHLD, &onChild, nullptr);
  sigset_t childOnly, waitMask;
  sigemptyset(&childOnly);
  sigaddset(&childOnly, SIGCHLD);
  // waitMask receives the mask from before the block. With SIGCHLD removed from it, ppoll can swap
  // it in and start waiting in one atomic step.
  pthread_sigmask(SIG_BLOCK, &childOnly, &waitMask);
  sigdelset(&waitMask, SIGCHLD);

  bool socketOpen = true;
  for (;;) {
    int status = 0;
    // Gives 0 while the engine runs, and fails with ECHILD when the given process is not a child
    // of this one.
    pid_t ended = waitpid(engine, &status, WNOHANG);
    if (ended == engine) Sys::ProcessRelay::ExitLike(status);
    if (ended < 0 && errno != EINTR) {
      std::fprintf(stderr, "crash_server: process %d is not the engine: %s\n", int(engine),
                   std::strerror(errno));
      return 1;
    }
    pollfd waiting{socket, POLLIN, 0};
    // Once the socket is closed it is no longer polled, since its hang-up would end every wait at
    // once; then only signals wake the loop. An interrupted wait goes back to waitpid.
    if (ppoll(&waiting, socketOpen ? 1 : 0, nullptr, &waitMask) <= 0) continue;
    // POLLIN is tested first because it can come together with POLLHUP: a report sent just before
    // the engine closed its end is still read.
    if (waiting.revents & POLLIN)
      socketOpen = ReceiveReport(socket, engine, directory);
    else if (waiting.revents & (POLLHUP | POLLERR | POLLNVAL))
      socketOpen = false;
  }
}
