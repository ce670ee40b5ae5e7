/*
 * Computes a CRC-32 on a second thread that trails the thread filling the buffer. One atomic word
 * carries both the published length and, in its top bit, the end signal. Finish joins the thread
 * before it reads crc_, so that field needs no lock.
 */
#include "engine/filesystem/CrcFollower.h"

#include <zlib.h>

namespace FS::Zip {

// thread_ is declared last, so data_, state_ and crc_ are set before Run can touch them.
CrcFollower::CrcFollower(const char* data)
    : data_(data), crc_(std::uint32_t(crc32(0, nullptr, 0))), thread_([this] { Run(); }) {}

CrcFollower::~CrcFollower() { Finish(); }

void CrcFollower::Advance(std::size_t filled) {
  state_.store(std::uint32_t(filled), std::memory_order_release);
  state_.notify_one();
}

std::uint32_t CrcFollower::Finish() {
  if (thread_.joinable()) {
    state_.fetch_or(kFinished, std::memory_order_release);
    state_.notify_one();
    thread_.join();
  }
  return crc_;
}

void CrcFollower::Run() {
  std::uint32_t checked = 0;
  while (true) {
    std::uint32_t state = state_.load(std::memory_order_acquire);
    std::uint32_t filled = state & ~kFinished;
    // Unread bytes come before the end flag: with 100 published, 60 checked and the flag set, the
    // last 40 are still summed before the thread returns.
    if (filled > checked) {
      crc_ = std::uint32_t(
          crc32(crc_, reinterpret_cast<const Bytef*>(data_ + checked), uInt(filled - checked)));
      checked = filled;
    } else if (state & kFinished) {
      return;
    } else {
      state_.wait(state, std::memory_order_acquire);
    }
  }
}

}  // namespace FS::Zip
