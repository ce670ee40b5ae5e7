// Named loggers, repeat suppression and delivery to the log targets.
//
// Log calls may come from any thread. A call first tests the logger's level (one atomic load, so a
// filtered call formats nothing), then formats, suppresses repeats of the same format string, and
// delivers to the target slots, each behind its own mutex and queue of pending lines.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Format.h"

namespace Log {

enum class Level : int { DEBUG = 0, VERBOSE = 1, NOTICE = 2, WARNING = 3 };

// Parses the words a level setting accepts ("debug"/"all", "verbose", "notice"/"info",
// "warning"/"warn", compared exactly).
bool ParseLevel(std::string_view text, Level& level);

// Receives batches of log lines for one slot.
class Target {
 public:
  virtual ~Target() = default;
  // Returns true when the lines were consumed; false keeps them pending for the next delivery.
  virtual bool Process(const std::vector<std::string>& batch) = 0;
};

enum TargetSlot : int { GRAPHICAL = 0, TTY = 1, LOGFILE = 2 };
constexpr int kTargetSlots = 3;
constexpr int kAllTargets = (1 << kTargetSlots) - 1;
// Pending lines a slot keeps while its target refuses them; one more empties the batch.
constexpr std::size_t kMaxPendingLines = 512;
// Longer lines are cut to this many bytes and marked with the number of bytes dropped, so that an
// echo of hostile text cannot fill the terminal, the log file and the pending batches.
constexpr std::size_t kMaxLineLength = 16384;

// Installs the target of a slot; the target must outlive every later log call.
void RegisterTarget(TargetSlot slot, Target* target);

// The level filter of one logger, shared by copies of it and bound to "logs.level.<name>".
struct LevelSetting {
  LevelSetting(std::string settingName, Level defaultValue)
      : name(std::move(settingName)), defaultLevel(defaultValue), value(int(defaultValue)) {}
  const std::string name;
  const Level defaultLevel;
  std::atomic<int> value;
};

class Logger {
 public:
  explicit Logger(std::string name, std::string prefix = "", Level defaultLevel = Level::NOTICE);

  template <typename... Args>
  void Warn(std::string_view format, const Args&... args) const {
    Emit(Level::WARNING, format, args...);
  }
  template <typename... Args>
  void Notice(std::string_view format, const Args&... args) const {
    Emit(Level::NOTICE, format, args...);
  }
  template <typename... Args>
  void Verbose(std::string_view format, const Args&... args) const {
    Emit(Level::VERBOSE, format, args...);
  }
  template <typename... Args>
  void Debug(std::string_view format, const Args&... args) const {
    Emit(Level::DEBUG, format, args...);
  }

  bool Enabled(Level level) const { return level_->value.load(std::memory_order_relaxed) <= int(level); }
  std::string Prefix(std::string message) const;
  // Repeat suppression keyed by the unformatted format, then delivery.
  void Dispatch(std::string message, Level level, std::string_view format) const;
  void SetSuppression(bool enabled) { enableSuppression_ = enabled; }
  const std::shared_ptr<LevelSetting>& Setting() const { return level_; }

 private:
  template <typename... Args>
  void Emit(Level level, std::string_view format, const Args&... args) const {
    if (!Enabled(level)) return;
    if constexpr (sizeof...(Args) == 0) {
      Dispatch(Prefix(std::string(format)), level, format);
    } else {
      Dispatch(Prefix(Str::Format(format, args...)), level, format);
    }
  }

  std::shared_ptr<LevelSetting> level_;
  std::string prefix_;
  bool enableSuppression_ = true;
};

// The logger "default".
const Logger& DefaultLogger();

template <typename... Args>
void Warn(std::string_view format, const Args&... args) {
  DefaultLogger().Warn(format, args...);
}
template <typename... Args>
void Notice(std::string_view format, const Args&... args) {
  DefaultLogger().Notice(format, args...);
}
template <typename... Args>
void Verbose(std::string_view format, const Args&... args) {
  DefaultLogger().Verbose(format, args...);
}
template <typename... Args>
void Debug(std::string_view format, const Args&... args) {
  DefaultLogger().Debug(format, args...);
}

// Adds the level decoration ("^3Warn: ", "^5Debug: ") and delivers to every target.
void Dispatch(std::string line, Level level);
// Delivers a notice line with no logger, filter or suppression (command output, echo).
void Print(std::string line);
// Delivers to the slots whose bit (1 << slot) is set in mask, cut at kMaxLineLength.
void DispatchToTargets(const std::string& line, int mask);
// The line as delivered: unchanged up to kMaxLineLength bytes, else cut at a character boundary
// and ended with " [... N more bytes]".
std::string CutLongLine(std::string_view line);

// Every logger's level setting, for binding them to their cvars.
std::vector<std::shared_ptr<LevelSetting>> AllLevelSettings();

// Called with each level setting: at once for those that exist, then from the constructor of every
// logger that creates a new one, on that logger's thread and with no log lock held.
using LevelSettingHook = void (*)(const std::shared_ptr<LevelSetting>& setting);
void SetLevelSettingHook(LevelSettingHook hook);

// The repeat-suppression settings ("logs.suppression.*"), kept in atomics so that any thread can
// read them while the main thread's cvars write them.
struct SuppressionSettings {
  std::atomic<bool> enabled{true};
  std::atomic<int> interval{2000};
  std::atomic<int> count{10};
  std::atomic<int> bufferSize{50};
};
SuppressionSettings& Suppression();

// After this nothing is delivered any more (the process is ending).
void SetExiting();

// The log-file target ("logs.logFile.*").
void SetLogFileActive(bool active);
bool LogFileActive();
// Hands an open stream to the log-file target, which owns it from now on; nullptr closes it.
void SetLogFile(std::FILE* file);
// Flushes the log file; false on a write error.
bool FlushLogFile();

}  // namespace Log
