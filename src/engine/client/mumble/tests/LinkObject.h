// The link block "/MumbleLink.<uid>" as a running Mumble makes it, for the tests: its name is the
// same for every process of the user, so the programs that make it hold one CTest resource lock.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/ipc/LittleEndian.h"

namespace MumbleTest {

inline const std::string& LinkName() {
  static const std::string name = "/MumbleLink." + std::to_string(getuid());
  return name;
}

// The link block: size bytes, filled with a pattern so that what the client clears shows; unlinked
// when destroyed.
class LinkObject {
 public:
  explicit LinkObject(std::size_t size) : size_(size) {
    shm_unlink(LinkName().c_str());
    fd_ = shm_open(LinkName().c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    EXPECT_NE(fd_, -1) << std::strerror(errno);
    EXPECT_EQ(ftruncate(fd_, off_t(size)), 0);
    void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    EXPECT_NE(base, MAP_FAILED);
    bytes_ = static_cast<uint8_t*>(base);
    std::memset(bytes_, 0xAB, size);
  }
  ~LinkObject() {
    munmap(bytes_, size_);
    close(fd_);
    shm_unlink(LinkName().c_str());
  }
  LinkObject(const LinkObject&) = delete;
  LinkObject& operator=(const LinkObject&) = delete;

  int Fd() const { return fd_; }
  const uint8_t* Bytes() const { return bytes_; }
  uint32_t Word(std::size_t offset) const { return IPC::LoadLE32(bytes_ + offset); }
  float Float(std::size_t offset) const {
    uint32_t bits = Word(offset);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }

 private:
  std::size_t size_;
  int fd_ = -1;
  uint8_t* bytes_ = nullptr;
};

}  // namespace MumbleTest
