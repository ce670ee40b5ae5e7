// Ownership of one open file descriptor.
#pragma once

namespace IPC {

// Owns one open file descriptor (-1 when none) and closes it when destroyed or replaced. Moved,
// never copied, so a descriptor is closed exactly once whichever way it travels.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ != -1; }
  // Gives the descriptor up without closing it.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the held descriptor, then holds fd.
  void Reset(int fd = -1);
  void Close() { Reset(); }

 private:
  int fd_ = -1;
};

}  // namespace IPC
