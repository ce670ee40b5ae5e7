/*
 * Fills a buffer with random bytes from the Linux kernel or ends in a fatal error, so callers get
 * no failure result to check; /dev/urandom is read only when getrandom reports ENOSYS.
 */
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/System.h"

namespace Sys {
namespace {

// For kernels without getrandom.
void ReadDevURandom(void* buffer, std::size_t size) {
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) Error("Failed to open /dev/urandom: %s", std::strerror(errno));
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, out + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // The reason is taken before close, which may change errno.
      const char* reason = got == 0 ? "unexpected end of file" : std::strerror(errno);
      close(fd);
      Error("Failed to read from /dev/urandom: %s", reason);
    }
    done += static_cast<std::size_t>(got);
  }
  close(fd);
}

}  // namespace

void GenRandomBytes(void* buffer, std::size_t size) {
  // With GRND_NONBLOCK the call fails with EAGAIN instead of waiting for the kernel's pool to be
  // ready, and that ends in the fatal error below.
  ssize_t got = getrandom(buffer, size, GRND_NONBLOCK);
  if (got >= 0 && static_cast<std::size_t>(got) == size) return;
  if (got >= 0) Error("getrandom syscall returned insufficient data");
  if (errno == ENOSYS) {
    Log::Warn("getrandom syscall is not supported");
    ReadDevURandom(buffer, size);
    return;
  }
  Error("getrandom syscall failed: %s", std::strerror(errno));
}

}  // namespace Sys
