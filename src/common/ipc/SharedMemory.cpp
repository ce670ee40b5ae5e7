/*
 * Backs memory that two processes can share with a POSIX object reached through its descriptor
 * alone. One side passes the result of Create to Map; the descriptor can then travel in a message
 * by way of Ref, and the receiver maps it with the size that came along. Mapping and descriptor
 * live and end together, and an invalid descriptor marks an object with nothing to unmap.
 */
#include "common/ipc/SharedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <limits>
#include <system_error>

#include "engine/core/Format.h"
#include "engine/core/System.h"

namespace IPC {
namespace {

std::atomic<unsigned> nameCounter{0};

}  // namespace

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : fd_(std::move(other.fd_)), base_(other.base_), size_(other.size_) {
  other.base_ = nullptr;
  other.size_ = 0;
}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    // The old mapping must go while base_ and size_ still describe it; assigning fd_ alone would
    // close the descriptor but leave the pages mapped.
    Close();
    fd_ = std::move(other.fd_);
    base_ = other.base_;
    size_ = other.size_;
    other.base_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

UniqueFd SharedMemory::Create(std::size_t size) {
  if (size == 0) return {};
  UniqueFd fd;
  for (;;) {
    // The process id keeps two engines apart; a clash with a leftover name takes the next one.
    std::string name = Str::Format("%s-%u.%u", "/google-nacl-shm-", unsigned(getpid()),
                                   nameCounter.fetch_add(1) + 1);
    // shm_open sets close-on-exec itself.
    fd.Reset(shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IWUSR));
    if (fd.Valid()) {
      shm_unlink(name.c_str());
      break;
    }
    if (errno != EEXIST) return {};
  }
  // A new object has length 0 until this call. On failure fd closes on return, and the unlinked
  // object goes with it.
  if (ftruncate(fd.Get(), off_t(size)) != 0) return {};
  return fd;
}

SharedMemory SharedMemory::Map(UniqueFd fd, uint64_t size) {
  // Drop throws, so the checks below need no return after it; fd is held by value and closes on
  // the way out.
  auto fail = [&](const std::string& reason) {
    Sys::Drop("IPC: Failed to map shared memory object of size %zu: %s", size, reason);
  };
  if (size == 0 || size > std::numeric_limits<std::size_t>::max()) {
    fail(std::generic_category().message(EINVAL));
  }
  struct stat info;
  if (fstat(fd.Get(), &info) != 0) fail(std::generic_category().message(errno));
  if (info.st_size < 0 || uint64_t(info.st_size) < size) {
    fail(Str::Format("the object holds only %lld bytes", static_cast<long long>(info.st_size)));
  }
  void* base = mmap(nullptr, std::size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
  if (base == MAP_FAILED) fail(std::generic_category().message(errno));
  return SharedMemory(std::move(fd), base, std::size_t(size));
}

void SharedMemory::Close() {
  if (!fd_.Valid()) return;
  munmap(base_, size_);
  fd_.Close();
  base_ = nullptr;
  size_ = 0;
}

}  // namespace IPC
