#include "engine/vm/SpawnProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "engine/core/System.h"
#include "engine/filesystem/File.h"

namespace VM {
namespace {

class FileActions {
 public:
  FileActions() { Check(posix_spawn_file_actions_init(&actions_)); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  void Close(int fd) { Check(posix_spawn_file_actions_addclose(&actions_, fd)); }
  void Dup2(int fd, int target) { Check(posix_spawn_file_actions_adddup2(&actions_, fd, target)); }
  const posix_spawn_file_actions_t* Get() const { return &actions_; }

 private:
  static void Check(int result) {
    if (result != 0) Sys::Error("VM: failed to construct posix_spawn_file_actions_t");
  }
  posix_spawn_file_actions_t actions_;
};

[[noreturn]] void SpawnFailed(int error) {
  Sys::Drop("VM: Failed to spawn process: %s", std::generic_category().message(error));
}

// A close-on-exec duplicate of fd numbered above 2.
IPC::UniqueFd DuplicateAboveStandardStreams(int fd) {
  IPC::UniqueFd copy(fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!copy.Valid()) SpawnFailed(errno);
  return copy;
}

}  // namespace

IPC::Socket KeepOffStandardStreams(IPC::Socket moduleEnd) {
  if (moduleEnd.Fd() > STDERR_FILENO) return moduleEnd;
  return IPC::Socket(DuplicateAboveStandardStreams(moduleEnd.Fd()));
}

int SpawnProcess(const IPC::Socket& engineEnd, const IPC::Socket& moduleEnd,
                 const std::vector<std::string>& argv, const FS::File* logFile) {
  // Both ends are close-on-exec. The child receives the module's end through a duplicate put back
  // onto its own number: dup2 onto a different descriptor always clears close-on-exec, while dup2
  // of a descriptor onto itself does nothing on older C libraries.
  // The log file is duplicated too, so that closing 0 and 1 cannot take it along.
  IPC::UniqueFd source = DuplicateAboveStandardStreams(moduleEnd.Fd());
  IPC::UniqueFd logSource;
  if (logFile != nullptr) logSource = DuplicateAboveStandardStreams(fileno(logFile->GetHandle()));

  FileActions actions;
  actions.Close(engineEnd.Fd());
  actions.Close(STDIN_FILENO);
  actions.Close(STDOUT_FILENO);
  if (logSource.Valid()) actions.Dup2(logSource.Get(), STDERR_FILENO);
  actions.Dup2(source.Get(), moduleEnd.Fd());

  std::vector<char*> arguments;
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  char* environment[] = {nullptr};

  pid_t pid = -1;
  int result =
      posix_spawn(&pid, arguments[0], actions.Get(), nullptr, arguments.data(), environment);
  if (result != 0) SpawnFailed(result);
  return pid;
}

}  // namespace VM
