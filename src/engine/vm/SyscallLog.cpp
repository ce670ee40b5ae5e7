#include "engine/vm/SyscallLog.h"

#include <chrono>
#include <cstdio>
#include <system_error>

#include "engine/core/Log.h"
#include "engine/filesystem/HomePath.h"

namespace VM {
namespace {

// Room for the longest line: two words, two numbers and a 64-bit time.
constexpr std::size_t kMaxLineLength = 80;

}  // namespace

void SyscallLog::Open(const std::string& fileName) {
  Close();
  std::error_code err;
  FS::File file = FS::HomePath::OpenWrite(fileName, err);
  if (!file) {
    Log::Warn("Couldn't open %s: %s", fileName, err.message());
    return;
  }
  // Each line reaches the file at once: the log is read while a module hangs or after a crash,
  // and a write error shows on the line that met it.
  std::setvbuf(file.GetHandle(), nullptr, _IOLBF, 0);
  file_ = std::move(file);
}

void SyscallLog::Write(bool fromModule, bool start, uint32_t id) {
  if (!file_) return;
  const long long now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
  char line[kMaxLineLength];
  int length = std::snprintf(line, sizeof(line), "%s %s %d %d %lld\n", fromModule ? "V->E" : "E->V",
                             start ? "start" : "end", int32_t(id) >> 16, int(id & 0xFFFF), now);
  std::error_code err;
  file_.Write(line, std::size_t(length), err);
  if (err) Log::Warn("Error while writing the VM syscall log: %s", err.message());
}

void SyscallLog::Close() {
  std::error_code ignored;
  file_.Close(ignored);
}

}  // namespace VM
