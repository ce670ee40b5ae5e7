// Entry point of a module built as a native executable, "<name>-native-exe <socket descriptor>":
// the engine starts it with its end of the socket pair inherited under that number and with
// descriptors 0 and 1 closed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/vm/ModuleRuntime.h"

namespace {

// The descriptor named by text, when text is a plain decimal number naming an open socket.
int ParseSocketArgument(const char* text) {
  int fd = -1;
  const char* end = text + std::strlen(text);
  auto [last, error] = std::from_chars(text, end, fd);
  if (error != std::errc() || last != end || last == text || fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return -1;
  return fd;
}

// Descriptors 0 and 1 arrive closed; the next descriptors the module opens (shared memory, files)
// would take their numbers, and anything printed to stdout would land in them.
void OccupyStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDOUT_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int null = open("/dev/null", O_RDWR);
    if (null != -1 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int fd = argc == 2 ? ParseSocketArgument(argv[1]) : -1;
  if (fd == -1) {
    std::fprintf(stderr, "usage: %s <socket descriptor>\n", argc > 0 ? argv[0] : "module");
    return 1;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  OccupyStandardStreams();
  return VM::RunModule(IPC::Socket(IPC::UniqueFd(fd)));
}
