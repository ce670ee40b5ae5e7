// The CRC-32 of a buffer that is being filled front to back, computed on a thread of its own so
// that checking a large packaged file overlaps reading it. Internal to the filesystem.
//
// Thread rules: one thread fills the buffer and calls Advance and Finish; the follower thread only
// reads bytes that Advance has published.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace FS::Zip {

class CrcFollower {
 public:
  // Starts the thread; throws std::system_error when no thread can be started.
  explicit CrcFollower(const char* data);
  CrcFollower(const CrcFollower&) = delete;
  CrcFollower& operator=(const CrcFollower&) = delete;
  // Finishes, so the thread never outlives the buffer.
  ~CrcFollower();

  // Bytes [0, filled) are in place; filled only grows and stays below 2^31.
  void Advance(std::size_t filled);
  // Waits for the thread and returns the CRC-32 of everything published.
  std::uint32_t Finish();

 private:
  static constexpr std::uint32_t kFinished = 0x80000000u;

  void Run();

  const char* data_;
  // The published length, with kFinished set once nothing more comes. One word, so the thread can
  // wait for any change without missing one.
  std::atomic<std::uint32_t> state_{0};
  std::uint32_t crc_;
  std::thread thread_;
};

}  // namespace FS::Zip
