/*
 * Takes a message through repeat suppression, level decoration and cutting to the target slots.
 * Logger::Dispatch decides from a shared table whether a message goes on, Log::Dispatch decorates
 * it, and DispatchToTargets hands it to Deliver, which queues it in each chosen slot and lets the
 * target consume the queue. Loggers of one name share a level setting through a registry. The
 * table and registry mutexes are released before a target or the hook is called.
 */
#include "engine/core/Log.h"

#include <array>
#include <map>
#include <mutex>

#include "engine/core/LogTargets.h"
#include "engine/core/System.h"

namespace Log {
namespace {

struct Slot {
  std::mutex mutex;
  std::vector<std::string> pending;
  Target* target = nullptr;
};

// Process-lifetime tables, never destroyed, so that logging keeps working while static
// destructors run.
std::array<Slot, kTargetSlots>& Slots() {
  static auto* slots = new std::array<Slot, kTargetSlots>();
  return *slots;
}

// The references are weak, so a setting dies with its last holder, and a later logger of that name
// starts again at its own default.
struct LevelRegistry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<LevelSetting>> settings;
};

LevelRegistry& Levels() {
  static auto* registry = new LevelRegistry();
  return *registry;
}

struct SuppressionEntry {
  std::string format;
  int count = 0;
  // Far in the past, so that unused entries are the first to be taken.
  int lastTime = -2000000;
};

struct SuppressionTable {
  std::mutex mutex;
  std::vector<SuppressionEntry> entries;
};

SuppressionTable& Table() {
  static auto* table = new SuppressionTable();
  return *table;
}

std::atomic<bool> exiting{false};
std::atomic<LevelSettingHook> levelSettingHook{nullptr};

const char kSuppressedNote[] = " [further messages like this will be suppressed]";

// The terminal and log-file targets fill their slots during static initialisation.
const bool targetsRegistered = [] {
  RegisterTarget(TTY, &TTYTarget::Instance());
  RegisterTarget(LOGFILE, &LogFileTarget::Instance());
  return true;
}();

// Creates the default logger during static initialisation, so its level setting is registered even
// before anything is logged.
const Logger& defaultLoggerRegistered = DefaultLogger();

}  // namespace

bool ParseLevel(std::string_view text, Level& level) {
  if (text == "debug" || text == "all") level = Level::DEBUG;
  else if (text == "verbose") level = Level::VERBOSE;
  else if (text == "notice" || text == "info") level = Level::NOTICE;
  else if (text == "warning" || text == "warn") level = Level::WARNING;
  else return false;
  return true;
}

void RegisterTarget(TargetSlot slot, Target* target) {
  Slot& s = Slots()[slot];
  std::lock_guard<std::mutex> lock(s.mutex);
  s.target = target;
}

Logger::Logger(std::string name, std::string prefix, Level defaultLevel)
    : prefix_(std::move(prefix)) {
  bool created = false;
  {
    LevelRegistry& registry = Levels();
    std::lock_guard<std::mutex> lock(registry.mutex);
    std::weak_ptr<LevelSetting>& slot = registry.settings["logs.level." + name];
    level_ = slot.lock();
    if (!level_) {
      level_ = std::make_shared<LevelSetting>("logs.level." + name, defaultLevel);
      slot = level_;
      created = true;
    }
  }
  // Runs after the registry lock is released, so the hook can itself list the settings without
  // blocking on that mutex.
  LevelSettingHook hook = levelSettingHook.load();
  if (created && hook != nullptr) hook(level_);
}

std::string Logger::Prefix(std::string message) const {
  if (prefix_.empty()) return message;
  return prefix_ + " " + message;
}

void Logger::Dispatch(std::string message, Level level, std::string_view format) const {
  SuppressionSettings& settings = Suppression();
  if (!enableSuppression_ || level == Level::DEBUG || !settings.enabled.load()) {
    Log::Dispatch(std::move(message), level);
    return;
  }

  SuppressionTable& table = Table();
  std::unique_lock<std::mutex> lock(table.mutex);
  const int interval = settings.interval.load();
  const int threshold = settings.count.load();
  // At least one entry must exist for front() below.
  table.entries.resize(static_cast<std::size_t>(std::max(1, settings.bufferSize.load())));
  const int now = Sys::Milliseconds();

  SuppressionEntry* oldest = &table.entries.front();
  SuppressionEntry* match = nullptr;
  for (SuppressionEntry& entry : table.entries) {
    // Below the threshold lastTime is the time of the first message, so the count expires one
    // interval after it. From the threshold on, age no longer ends the entry; it stays live until
    // its place is taken or the settings change.
    bool live = entry.count >= threshold || entry.lastTime > now - interval;
    if (live && entry.format == format) {
      match = &entry;
      break;
    }
    if (entry.lastTime < oldest->lastTime) oldest = &entry;
  }

  if (match == nullptr) {
    oldest->lastTime = now;
    oldest->format.assign(format);
    oldest->count = 1;
    // Unlocked before delivery, as a target may log from this thread and come back to this mutex.
    lock.unlock();
    Log::Dispatch(std::move(message), level);
    return;
  }

  match->count += 1;
  // With the default count of 10, messages 1 to 9 pass, the 10th carries the note and later ones
  // are dropped. Each drop renews lastTime, which keeps a busy entry from becoming the oldest.
  if (match->count < threshold) {
    lock.unlock();
    Log::Dispatch(std::move(message), level);
  } else if (match->count == threshold) {
    match->lastTime = now;
    lock.unlock();
    Log::Dispatch(message + kSuppressedNote, level);
  } else {
    match->lastTime = now;
  }
}

const Logger& DefaultLogger() {
  static const auto* logger = new Logger("default");
  return *logger;
}

void Dispatch(std::string line, Level level) {
  if (level == Level::WARNING) line.insert(0, "^3Warn: ");
  else if (level == Level::DEBUG) line.insert(0, "^5Debug: ");
  DispatchToTargets(line, kAllTargets);
}

void Print(std::string line) {
  Dispatch(std::move(line), Level::NOTICE);
}

namespace {

// A target that reports its own failure (a terminal or log-file write error) does so while the
// dispatcher holds its slot's mutex. Its line is delivered once that mutex is released, so no
// thread ever waits for one slot while holding another.
struct DeferredLine {
  std::string line;
  int mask;
};
// Kept per thread: another thread can wait for the slot's mutex, but this one would be locking a
// mutex it already holds.
thread_local bool delivering = false;
thread_local std::vector<DeferredLine> deferredLines;

void DeliverToSlots(const std::string& line, int mask) {
  for (int i = 0; i < kTargetSlots; ++i) {
    if ((mask & (1 << i)) == 0) continue;
    Slot& slot = Slots()[static_cast<std::size_t>(i)];
    std::lock_guard<std::mutex> lock(slot.mutex);
    // Queued behind lines refused earlier, so the target gets them in order. A slot with no target
    // keeps up to 512 lines for one registered later; the 513th empties the queue.
    slot.pending.push_back(line);
    bool consumed = slot.target != nullptr && slot.target->Process(slot.pending);
    if (consumed || slot.pending.size() > kMaxPendingLines) slot.pending.clear();
  }
}

void Deliver(const std::string& line, int mask) {
  if (delivering) {
    deferredLines.push_back({line, mask});
    return;
  }
  // The destructor resets the flag even if a target throws; otherwise this thread would defer its
  // later lines and deliver none.
  struct DeliveringScope {
    DeliveringScope() { delivering = true; }
    ~DeliveringScope() {
      delivering = false;
      deferredLines.clear();
    }
  } scope;
  DeliverToSlots(line, mask);
  while (!deferredLines.empty()) {
    DeferredLine next = std::move(deferredLines.front());
    deferredLines.erase(deferredLines.begin());
    DeliverToSlots(next.line, next.mask);
  }
}

}  // namespace

std::string CutLongLine(std::string_view line) {
  if (line.size() <= kMaxLineLength) return std::string(line);
  std::size_t keep = kMaxLineLength;
  while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
  return Str::Format("%s [... %zu more bytes]", line.substr(0, keep), line.size() - keep);
}

void DispatchToTargets(const std::string& line, int mask) {
  if (exiting.load()) return;
  if (line.size() > kMaxLineLength) {
    Deliver(CutLongLine(line), mask);
  } else {
    Deliver(line, mask);
  }
}

std::vector<std::shared_ptr<LevelSetting>> AllLevelSettings() {
  LevelRegistry& registry = Levels();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::vector<std::shared_ptr<LevelSetting>> result;
  for (auto& [name, weak] : registry.settings) {
    // Settings whose holders are gone yield null and are left out.
    if (auto setting = weak.lock()) result.push_back(std::move(setting));
  }
  return result;
}

void SetLevelSettingHook(LevelSettingHook hook) {
  // Stored before the settings are listed, so a logger created meanwhile is not missed, though its
  // setting may reach the hook twice.
  levelSettingHook.store(hook);
  for (const std::shared_ptr<LevelSetting>& setting : AllLevelSettings()) hook(setting);
}

SuppressionSettings& Suppression() {
  static auto* settings = new SuppressionSettings();
  return *settings;
}

void SetExiting() {
  exiting.store(true);
}

}  // namespace Log
