#include "common/ipc/UniqueFd.h"

#include <unistd.h>

namespace IPC {

void UniqueFd::Reset(int fd) {
  // No retry on EINTR: Linux has released the descriptor whatever close reports.
  if (fd_ != -1) ::close(fd_);
  fd_ = fd;
}

}  // namespace IPC
