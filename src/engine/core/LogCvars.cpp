/*
 * Connects console variables to the live settings of the log system: a callback on each level,
 * suppression and log-file switch cvar stores the new value where logging threads read it. Level
 * cvars are made on demand. A hook installed during static initialisation hands over a logger's
 * setting, which is bound at once on the main thread or queued from any other thread until
 * BindDeferredLevelCvars drains the queue. The file name, overwrite and flush cvars have no
 * callback and are simply read at start-up.
 */
#include "engine/core/LogCvars.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/System.h"

namespace Log {
namespace {

constexpr std::string_view kLevelPrefix = "logs.level.";

std::string LevelDescription(const LevelSetting& setting) {
  std::string_view logger = setting.name;
  // A setting named "logs.level.net" is described as 'net'; a name without the prefix is used
  // whole.
  if (logger.substr(0, kLevelPrefix.size()) == kLevelPrefix)
    logger.remove_prefix(kLevelPrefix.size());
  return Str::Format("Log::Level - logs from '%s' below the level specified are filtered", logger);
}

// The cvar of one logger's level. It keeps the setting alive, so that later loggers of that name
// share it and the cvar.
struct LevelBinding {
  explicit LevelBinding(std::shared_ptr<LevelSetting> levelSetting)
      : setting(std::move(levelSetting)),
        cvar(setting->name, LevelDescription(*setting), Cvar::NONE, setting->defaultLevel,
             [target = setting.get()](Level level) { target->value.store(int(level)); }) {}

  // Must stay declared before cvar: members are initialised in declaration order, and the cvar's
  // name, default and callback target all come from this pointer.
  std::shared_ptr<LevelSetting> setting;
  Cvar::Callback<Cvar::Cvar<Level>> cvar;
};

// Bindings live for the whole run: the cvar registry keeps pointing at them.
struct Bindings {
  std::unordered_set<std::string, Cmd::NameHash, Cmd::NameEqual> names;
  std::vector<std::unique_ptr<LevelBinding>> bindings;
};

Bindings& LevelBindings() {
  // Allocated on first use and not deleted, so it is ready during static initialisation of other
  // sources and outlasts static destruction.
  static auto* bindings = new Bindings();
  return *bindings;
}

struct Deferred {
  std::mutex mutex;
  std::vector<std::shared_ptr<LevelSetting>> settings;
  // Lets BindDeferredLevelCvars skip the mutex when nothing is queued. It changes under the mutex
  // together with the list.
  std::atomic<bool> pending{false};
};

Deferred& DeferredSettings() {
  static auto* deferred = new Deferred();
  return *deferred;
}

void BindLevel(const std::shared_ptr<LevelSetting>& setting) {
  if (!Sys::OnMainThread()) {
    Deferred& deferred = DeferredSettings();
    std::lock_guard<std::mutex> lock(deferred.mutex);
    deferred.settings.push_back(setting);
    deferred.pending.store(true);
    return;
  }
  Bindings& bindings = LevelBindings();
  // The first setting of a name wins; a later one with an equal name gets no second cvar.
  if (!bindings.names.insert(setting->name).second) return;
  bindings.bindings.push_back(std::make_unique<LevelBinding>(setting));
}

// The comma expression installs the hook as a side effect of initialising this constant, so
// start-up code needs no explicit call.
const bool levelHookInstalled = (SetLevelSettingHook(BindLevel), true);

Cvar::Callback<Cvar::Cvar<bool>> suppressionEnabled(
    "logs.suppression.enabled", "Whether to suppress log messages that are printed too many times",
    Cvar::NONE, true, [](bool enabled) { Suppression().enabled.store(enabled); });
Cvar::Callback<Cvar::Range<Cvar::Cvar<int>>> suppressionInterval(
    "logs.suppression.interval", "Interval in milliseconds for detecting log spam", Cvar::NONE,
    2000, 1, 1000000, [](int interval) { Suppression().interval.store(interval); });
Cvar::Callback<Cvar::Range<Cvar::Cvar<int>>> suppressionCount(
    "logs.suppression.count", "Number of occurrences for a message to be considered log spam",
    Cvar::NONE, 10, 1, 1000000, [](int count) { Suppression().count.store(count); });
Cvar::Callback<Cvar::Range<Cvar::Cvar<int>>> suppressionBufferSize(
    "logs.suppression.bufferSize", "How many distinct messages to track for log suppression",
    Cvar::NONE, 50, 1, 1000000, [](int size) { Suppression().bufferSize.store(size); });

Cvar::Callback<Cvar::Cvar<bool>> logFileActive("logs.logFile.active",
                                               "are the logs sent in the logfile", Cvar::NONE, true,
                                               [](bool active) { SetLogFileActive(active); });

}  // namespace

Cvar::Cvar<std::string> logFileName("logs.logFile.filename", "the name of the logfile",
                                    Cvar::TEMPORARY | Cvar::INIT_ONLY, "corvex.log");
Cvar::Cvar<bool> logFileOverwrite(
    "logs.logFile.overwrite",
    "if true the logfile is deleted at each run else the logs are just appended",
    Cvar::TEMPORARY | Cvar::INIT_ONLY, true);
Cvar::Cvar<bool> logFileForceFlush(
    "logs.logFile.forceFlush", "are all the logs flushed immediately (more accurate but slower)",
    Cvar::TEMPORARY | Cvar::INIT_ONLY, false);

void BindDeferredLevelCvars() {
  Deferred& deferred = DeferredSettings();
  if (!deferred.pending.load()) return;
  std::vector<std::shared_ptr<LevelSetting>> settings;
  {
    // The lock covers just the swap. Binding under it would deadlock if BindLevel took its
    // queueing path, which locks the same mutex.
    std::lock_guard<std::mutex> lock(deferred.mutex);
    settings.swap(deferred.settings);
    deferred.pending.store(false);
  }
  for (const std::shared_ptr<LevelSetting>& setting : settings) BindLevel(setting);
}

}  // namespace Log
