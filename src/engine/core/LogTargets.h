// The terminal and log-file targets of the log system.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>

#include "engine/core/Log.h"

namespace Log {

// Writes each line, then a newline, through the terminal console (ConsoleTTY.h).
class TTYTarget : public Target {
 public:
  static TTYTarget& Instance();
  bool Process(const std::vector<std::string>& batch) override;
};

// Writes the raw lines (colour codes and decorations included) to the open log file. Lines wait
// while no file is open. A failed write drops the line and warns once on the other targets: a full
// disk must not end the engine from whichever thread logged.
class LogFileTarget : public Target {
 public:
  static LogFileTarget& Instance();
  bool Process(const std::vector<std::string>& batch) override;

  void SetActive(bool active) { active_.store(active); }
  bool Active() const { return active_.load(); }
  void SetFile(std::FILE* file);
  bool Flush();

 private:
  std::mutex fileMutex_;  // guards file_ against Flush and SetFile from other threads
  std::FILE* file_ = nullptr;
  std::atomic<bool> active_{true};
  bool warnedWriteError_ = false;
};

}  // namespace Log
