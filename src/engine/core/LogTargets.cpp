/*
 * Delivers batches of finished log lines to the terminal and to the log file. A target's Process
 * returns true when it is done with a batch and false to have the lines wait. The free functions
 * at the end forward to the single file target, whose mutex keeps writing, flushing and replacing
 * the file apart.
 */
#include "engine/core/LogTargets.h"

#include "engine/core/ConsoleTTY.h"

namespace Log {

TTYTarget& TTYTarget::Instance() {
  static auto* target = new TTYTarget();
  return *target;
}

bool TTYTarget::Process(const std::vector<std::string>& batch) {
  // One print per line, so that the prompt is hidden and redrawn once around it.
  for (const std::string& line : batch) Console::Print(line + "\n");
  return true;
}

LogFileTarget& LogFileTarget::Instance() {
  static auto* target = new LogFileTarget();
  return *target;
}

bool LogFileTarget::Process(const std::vector<std::string>& batch) {
  // While inactive, batches count as handled, so their lines are discarded instead of piling up.
  if (!Active()) return true;
  std::unique_lock<std::mutex> lock(fileMutex_);
  if (file_ == nullptr) return false;
  bool failed = false;
  for (const std::string& line : batch) {
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() ||
        std::fputc('\n', file_) == EOF) {
      failed = true;
    }
  }
  if (failed && !warnedWriteError_) {
    warnedWriteError_ = true;
    // Released first, so that the other targets do their work without holding up Flush or SetFile.
    lock.unlock();
    DispatchToTargets("^3Warn: Error writing to the log file: lines are being lost",
                      kAllTargets & ~(1 << LOGFILE));
  }
  return true;
}

void LogFileTarget::SetFile(std::FILE* file) {
  std::lock_guard<std::mutex> lock(fileMutex_);
  // The target owns its file: a replaced one is closed here, and null just closes.
  if (file_ != nullptr) std::fclose(file_);
  file_ = file;
  warnedWriteError_ = false;
}

bool LogFileTarget::Flush() {
  std::lock_guard<std::mutex> lock(fileMutex_);
  return file_ == nullptr || std::fflush(file_) == 0;
}

void SetLogFileActive(bool active) {
  LogFileTarget::Instance().SetActive(active);
}

bool LogFileActive() {
  return LogFileTarget::Instance().Active();
}

void SetLogFile(std::FILE* file) {
  LogFileTarget::Instance().SetFile(file);
}

bool FlushLogFile() {
  return LogFileTarget::Instance().Flush();
}

}  // namespace Log
