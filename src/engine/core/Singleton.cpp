/*
 * Acquire decides whether this process is the first one: it derives a socket path from the home
 * path and tries to connect there, then either sends its commands and exits or takes the lock and
 * listens. The accept thread reads one connection at a time to its end and queues the text. Paths,
 * descriptors and lockHeld are shared state that Acquire fills, so it must run before
 * StartAcceptThread. Release does nothing until lockHeld is set.
 */
#include "engine/core/Singleton.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/Md5.h"
#include "engine/core/System.h"
#include "engine/core/TerminalConsole.h"

namespace Sys::Singleton {
namespace {

constexpr int kListenBacklog = 128;
constexpr std::size_t kReadPiece = 4096;
constexpr int kMd5HexLength = 32;
constexpr mode_t kSocketDirectoryMode = 0700;
constexpr mode_t kLockFileMode = 0600;

// Written once by Acquire before lockHeld is set; read by Release after it is seen set.
std::string socketDirectory;
std::string socketPath;
std::string lockPath;
int lockFile = -1;  // held open, and locked, for the life of the process
int listenSocket = -1;
std::atomic<bool> lockHeld{false};

std::string ErrorText(int error) { return std::strerror(error); }

std::string Join(const std::string& directory, const std::string& name) {
  return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

// Anyone may create names in a shared temporary directory: the socket directory is used only
// when it is a real directory of this user that nobody else can enter.
bool CheckPrivateDirectory(const std::string& directory, bool mayBeMissing) {
  // lstat reports a symbolic link as itself, so S_ISDIR fails even when the link leads to a
  // suitable directory. The mask 07777 takes in the sticky and set-id bits, so 01700 is refused
  // just as 0755 is.
  struct stat status;
  if (lstat(directory.c_str(), &status) != 0) {
    if (errno == ENOENT && mayBeMissing) return true;
  } else if (S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
             (status.st_mode & 07777) == kSocketDirectoryMode) {
    return true;
  }
  Sys::Error(
      "Refusing singleton socket directory \"%s\": it must be a directory (not a link) "
      "owned by this user with permissions 0700",
      directory);
}

sockaddr_un SocketAddress() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The test leaves room for the terminator: with the 108-byte sun_path of Linux, 107 characters
  // fit and 108 are fatal.
  if (socketPath.size() >= sizeof(address.sun_path)) {
    Sys::Error("Singleton socket name '%s' is too long. Try configuring a shorter $TMPDIR",
               socketPath);
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  return address;
}

[[noreturn]] void Forward(int connection, const std::string& commands) {
  Log::Notice("Existing instance found");
  if (commands.empty()) {
    Log::Notice("No commands given, exiting...");
  } else {
    Log::Notice("Forwarding commands to existing instance");
    // MSG_NOSIGNAL makes a vanished reader an error result here instead of a SIGPIPE.
    ssize_t sent = send(connection, commands.data(), commands.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      Log::Warn("Could not send commands through socket: %s", ErrorText(errno));
    } else if (std::size_t(sent) != commands.size()) {
      Log::Warn("Could not send commands through socket: %s", "Short write");
    }
  }
  // Closing gives the reader its end of file, which is what makes it queue the text.
  close(connection);
  Console::StopTerminal();
  Sys::Exit(0);
}

// The kernel drops the flock when the process ends, even after a crash, so a leftover lock file
// alone does not block a start. LOCK_NB makes a lock held elsewhere fail at once.
void TakeLock(const std::string& homePath, std::string_view nameSuffix) {
  lockPath = Join(homePath, "lock" + std::string(nameSuffix));
  mode_t previousMask = umask(077);
  lockFile = open(lockPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kLockFileMode);
  int error = errno;
  umask(previousMask);
  if (lockFile >= 0 && flock(lockFile, LOCK_EX | LOCK_NB) != 0)
    error = errno;
  else if (lockFile >= 0)
    return;
  Sys::Error(
      "Could not acquire singleton lock: %s\nIf you are sure no other instance is "
      "running, delete %s",
      ErrorText(error), lockPath);
}

// Runs with the lock held, so a socket file found here is a leftover; bind would fail on an
// existing name.
void Listen(const sockaddr_un& address) {
  unlink(socketPath.c_str());
  rmdir(socketDirectory.c_str());

  listenSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenSocket < 0) Sys::Error("Could not create singleton socket: %s", ErrorText(errno));
  fchmod(listenSocket, 0600);
  // The result is not needed: if the old directory could not be removed, the check below judges
  // what is there.
  mkdir(socketDirectory.c_str(), kSocketDirectoryMode);
  CheckPrivateDirectory(socketDirectory, false);
  // The socket file takes its permissions from the mask.
  mode_t previousMask = umask(0177);
  int bound = bind(listenSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  int bindError = errno;
  umask(previousMask);
  if (bound != 0) {
    Sys::Error("Could not bind singleton socket at file: \"%s\", error: \"%s\"", socketPath,
               ErrorText(bindError));
  }
  if (listen(listenSocket, kListenBacklog) != 0) {
    Sys::Error("Could not listen on singleton socket file \"%s\", error: \"%s\"", socketPath,
               ErrorText(errno));
  }
}

bool PeerIsThisUser(int connection) {
  ucred peer{};
  socklen_t length = sizeof(peer);
  return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         peer.uid == geteuid();
}

// Text is queued only at end of file, so a connection that stalls, fails or sends too much leaves
// no partial commands. The timeout applies to each read and surfaces as a read error.
void ReceiveCommands(int connection) {
  if (!PeerIsThisUser(connection)) {
    Log::Warn("Singleton socket: refused a connection from another user");
    return;
  }
  timeval timeout{kForwardTimeoutSeconds, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));

  std::string text;
  char piece[kReadPiece];
  for (;;) {
    ssize_t got = read(connection, piece, sizeof(piece));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      Log::Warn("Singleton socket read() failed: %s", ErrorText(errno));
      return;
    }
    text.append(piece, std::size_t(got));
    // Tested after each piece, so text holds at most 65536 + 4096 = 69632 bytes before it is
    // refused.
    if (text.size() > kMaxForwardedBytes) {
      Log::Warn("Singleton socket: forwarded commands longer than %d bytes, ignored",
                int(kMaxForwardedBytes));
      return;
    }
  }
  Cmd::QueueCommandText(text, false);
}

void AcceptLoop() {
  for (;;) {
    int connection = accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // These two concern a single attempt. After any other error the thread ends, while the
      // process keeps running and keeps its lock.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      Log::Warn("Singleton socket accept() failed: %s", ErrorText(errno));
      close(listenSocket);
      return;
    }
    ReceiveCommands(connection);
    close(connection);
  }
}

}  // namespace

void Acquire(const std::string& homePath, std::string_view nameSuffix,
             const std::string& commands) {
  char digest[kMd5HexLength + 1] = "";
  Com_MD5HexString(homePath.data(), homePath.size(), digest, sizeof(digest));
  const char* tmpdir = std::getenv("TMPDIR");
  std::string directoryName = ".brindlemarch" + std::string(nameSuffix) + "-" + digest;
  socketDirectory = Join(tmpdir != nullptr && *tmpdir ? tmpdir : "/tmp", directoryName);
  socketPath = Join(socketDirectory, "socket");
  const sockaddr_un address = SocketAddress();

  CheckPrivateDirectory(socketDirectory, true);
  int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connection < 0) Sys::Error("Could not create socket: %s", ErrorText(errno));
  if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    Forward(connection, commands);
  }
  // ENOENT is the ordinary first start; a leftover socket file gives ECONNREFUSED, which warns and
  // goes on. errno is read before close can change it.
  if (errno != ENOENT) Log::Warn("Could not connect to existing instance: %s", ErrorText(errno));
  close(connection);

  TakeLock(homePath, nameSuffix);
  // Set between the two calls so that a fatal error in Listen cleans up through Release, while a
  // failed TakeLock leaves the other instance's files alone.
  lockHeld.store(true);
  Listen(address);
}

// Connections made since Acquire wait in the listen backlog until this thread accepts them.
void StartAcceptThread() {
  try {
    std::thread(AcceptLoop).detach();
  } catch (const std::system_error& err) {
    Sys::Error("Could not create singleton socket thread: %s", err.what());
  }
}

bool LockHeld() { return lockHeld.load(); }

void Release() {
  if (!lockHeld.load()) return;
  // The socket goes first because rmdir needs an empty directory.
  unlink(socketPath.c_str());
  rmdir(socketDirectory.c_str());
  unlink(lockPath.c_str());
}

}  // namespace Sys::Singleton
