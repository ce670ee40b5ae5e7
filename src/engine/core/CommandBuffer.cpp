#include <deque>
#include <mutex>

#include "engine/core/Command.h"
#include "engine/core/Delay.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/Expansion.h"
#include "engine/core/Log.h"
#include "engine/core/LogCvars.h"
#include "engine/core/System.h"

namespace Cmd {
namespace {

// One queued text, cut into its commands only as they are taken: a text costs its own size
// whatever number of commands it holds, and blank ones (";;", comments) are never kept.
struct BufferEntry {
  std::string text;
  std::size_t next;  // where the next command that is not blank starts
  Environment* env;  // null: the default environment
  bool parseCvars;
  ExpansionChain expansion;  // what the text was expanded from; null for top-level text
};

// The offset in text of its first command that is not blank; text.size() when there is none.
std::size_t SkipBlankCommands(std::string_view text, std::size_t from) {
  std::string_view rest = text.substr(from);
  while (!rest.empty()) {
    std::string_view start = rest;
    if (!IsBlankCommand(TakeCommand(rest))) return text.size() - start.size();
  }
  return text.size();
}

// The entry's next command; false once the entry holds no further command.
bool TakeNextCommand(BufferEntry& entry, std::string& command) {
  std::string_view rest = std::string_view(entry.text).substr(entry.next);
  command.assign(TakeCommand(rest));
  entry.next = SkipBlankCommands(entry.text, entry.text.size() - rest.size());
  return entry.next < entry.text.size();
}

struct CommandBuffer {
  std::mutex mutex;
  std::deque<BufferEntry> entries;
};

// Process-lifetime objects, never destroyed, so that text queued during static initialisation or
// while static destructors run finds them.
CommandBuffer& Buffer() {
  static auto* buffer = new CommandBuffer();
  return *buffer;
}

DefaultEnvironment& TheDefaultEnv() {
  static auto* env = new DefaultEnvironment();
  return *env;
}

Args& CurrentArgs() {
  static auto* args = new Args();
  return *args;
}

const Log::Logger& CommandLog() {
  static const auto* logger = new Log::Logger("common.commands", "", Log::Level::WARNING);
  return *logger;
}

void NoticeUnknownCommand(const Args& args) { Log::Notice("Unknown command '%s'", args.Argv(0)); }

Environment* currentEnv = nullptr;  // null: the default environment
UnhandledCommandHandler unhandledCommandHandler = NoticeUnknownCommand;

// Makes env current for one command and puts the previous one back however the command ends: a
// drop must not leave a caller's environment, which may be gone by then, in place.
class EnvironmentScope {
 public:
  explicit EnvironmentScope(Environment* env) : previous_(currentEnv) {
    if (env != nullptr) currentEnv = env;
  }
  ~EnvironmentScope() { currentEnv = previous_; }
  EnvironmentScope(const EnvironmentScope&) = delete;
  EnvironmentScope& operator=(const EnvironmentScope&) = delete;

 private:
  Environment* previous_;
};

}  // namespace

// Text an environment queued goes with it: handing it to the default environment would give it
// the local console's trust.
Environment::~Environment() {
  ForgetDelaysOf(this);
  CommandBuffer& buffer = Buffer();
  std::lock_guard<std::mutex> lock(buffer.mutex);
  std::erase_if(buffer.entries, [this](const BufferEntry& entry) { return entry.env == this; });
}

void DefaultEnvironment::Print(const std::string& text) { Log::Print(text); }

void DefaultEnvironment::ExecuteAfter(const std::string& text, bool parseCvars) {
  QueueCommandTextAt(text, parseCvars, this, false);
}

Environment& GetEnv() { return currentEnv != nullptr ? *currentEnv : TheDefaultEnv(); }

Environment& GetDefaultEnv() { return TheDefaultEnv(); }

void QueueCommandText(std::string_view text, bool parseCvars) {
  QueueCommandTextAt(text, parseCvars, nullptr, true);
}

void QueueCommandTextAt(std::string_view text, bool parseCvars, Environment* env, bool atEnd) {
  // Text put in front of the buffer continues the running command's expansion; text queued at
  // the end, or from another thread, stands on its own.
  ExpansionChain expansion = !atEnd && Sys::OnMainThread() ? CurrentExpansion() : nullptr;
  std::size_t first = SkipBlankCommands(text, 0);
  if (first == text.size()) return;
  BufferEntry entry{std::string(text.substr(first)), 0, env, parseCvars, std::move(expansion)};
  CommandBuffer& buffer = Buffer();
  std::lock_guard<std::mutex> lock(buffer.mutex);
  if (atEnd) {
    buffer.entries.push_back(std::move(entry));
  } else {
    buffer.entries.push_front(std::move(entry));
  }
}

void ExecuteQueuedCommands() {
  // Loggers made on other threads get their level cvar here, on the main thread.
  Log::BindDeferredLevelCvars();
  CommandBuffer& buffer = Buffer();
  std::unique_lock<std::mutex> lock(buffer.mutex);
  std::string command;
  while (!buffer.entries.empty()) {
    BufferEntry& front = buffer.entries.front();
    Environment* env = front.env;
    bool parseCvars = front.parseCvars;
    ExpansionChain expansion = front.expansion;
    if (!TakeNextCommand(front, command)) buffer.entries.pop_front();
    lock.unlock();
    {
      ExpansionScope scope(std::move(expansion));
      ExecuteCommandLine(command, parseCvars, env);
    }
    lock.lock();
  }
}

void ExecuteCommandLine(std::string_view text, bool parseCvars, Environment* env) {
  const Log::Logger& log = CommandLog();
  if (log.Enabled(Log::Level::DEBUG)) log.Debug("Execing command '%s'", Cvar::MaskSecrets(text));

  Args args = parseCvars ? SplitArgs(SubstituteCvars(text)) : SplitArgs(text);
  SetCurrentArgs(args);
  if (args.Argc() == 0) return;

  CommandMap& map = GetCommandMap();
  auto it = map.find(args.Argv(0));
  if (it == map.end()) {
    unhandledCommandHandler(args);
    return;
  }
  const CmdBase* cmd = it->second.cmd;
  EnvironmentScope scope(env);
  cmd->Run(args);
}

void SetUnhandledCommandHandler(UnhandledCommandHandler handler) {
  unhandledCommandHandler = handler != nullptr ? handler : NoticeUnknownCommand;
}

const Args& GetCurrentArgs() { return CurrentArgs(); }

void SetCurrentArgs(Args args) { CurrentArgs() = std::move(args); }

}  // namespace Cmd
