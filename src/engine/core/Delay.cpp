/*
 * Holds back command text until a moment on the monotonic clock or a number of frames has passed.
 * "delay" appends to one shared list, "undelay" and "undelayAll" remove from it, and RunDueDelays
 * hands the due entries to the command queue and keeps the rest in order. Frame delays count calls
 * of RunDueDelays, so it must run once per frame. Entries keep a bare pointer to the environment
 * that queued them, so ForgetDelaysOf must be called before that environment is destroyed.
 */
#include "engine/core/Delay.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/String.h"
#include "engine/core/System.h"

namespace Cmd {
namespace {

enum class DelayKind { TIME, FRAME };

struct DelayedCommand {
  std::string name;  // may be empty
  std::string command;
  std::int64_t targetTime;  // nanoseconds of the monotonic clock
  // 64 bits so that neither the counter nor a target can overflow in a long session.
  std::int64_t targetFrame;
  DelayKind kind;
  // Where the text runs when due: the environment that queued it, so that text from a module or
  // a remote console never gains the local console's trust; null for the default environment.
  Environment* env;
};

constexpr std::int64_t kNanosecondsPerMillisecond = 1000000;

// The list is made on first use and never destroyed, so it can be used during static construction
// and destruction.
std::vector<DelayedCommand>& DelayList() {
  static auto* list = new std::vector<DelayedCommand>();
  return *list;
}

std::int64_t frameCounter = 0;

// Takes a char of any value and ignores the locale, unlike std::isdigit, whose behaviour is
// undefined for most negative values.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* const kUnitMessage =
    "delay: optional unit suffixes are ms (millisecond), s (second), m (minute), h (hour), f "
    "(frame)";

class DelayCmd : public StaticCmd {
 public:
  DelayCmd() : StaticCmd("delay", BASE, "executes a command after a delay") {}

  void Run(const Args& args) const override {
    if (args.Argc() < 3) {
      PrintUsage(args,
                 "(name) <delay>(unit) <command>\n"
                 "  executes <command> after the delay,\n"
                 "  no unit means a time in millisecond,\n"
                 "  unit can be ms (millisecond), s (second), m (minute), h (hour), f (frame)",
                 "");
      return;
    }
    // The first character decides the form, so a name cannot start with a digit: "5s" is read as a
    // delay, "a5" as a name.
    bool named = !IsDigit(args.Argv(1)[0]);  // an empty argument reads its terminator
    std::string name = named ? args.Argv(1) : "";
    int delayIndex = named ? 2 : 1;
    std::string delay = args.Argv(delayIndex);
    std::string command = args.JoinEscaped(delayIndex + 1);

    if (delay.empty()) {
      Print("delay: missing delay");
      return;
    }
    if (!IsDigit(delay[0])) {
      Print("%s", kUnitMessage);
      return;
    }
    bool frames = false;
    std::int64_t factor = 1;  // milliseconds per unit
    switch (delay.back()) {
      case 'f':
        frames = true;
        delay.pop_back();
        break;
      case 'h':
        factor = 3600000;
        delay.pop_back();
        break;
      case 'm':
        factor = 60000;
        delay.pop_back();
        break;
      case 's':
        delay.pop_back();
        // An "s" may be the end of "ms": "1500ms" is cut to 1500 with factor 1, while "2s" is cut
        // to 2 with factor 1000.
        if (!delay.empty() && delay.back() == 'm') {
          delay.pop_back();  // "ms"
        } else {
          factor = 1000;
        }
        break;
      default:
        break;
    }
    if (delay.empty() || !IsDigit(delay.back())) {
      Print("%s", kUnitMessage);
      return;
    }
    // Widening before the multiplication keeps the range test itself from overflowing; the limit
    // lets 596h (2145600000 ms) through and stops 597h.
    int number = 0;
    // A time whose milliseconds do not fit 32 bits has no meaningful target either.
    if (!Str::ParseInt(delay, number) || number <= 0 ||
        std::int64_t(number) * factor > std::numeric_limits<std::int32_t>::max()) {
      Print("delay: the delay must be a positive integer");
      return;
    }

    Environment* env = &GetEnv() == &GetDefaultEnv() ? nullptr : &GetEnv();
    if (frames) {
      DelayList().push_back({std::move(name), std::move(command), 0, frameCounter + number,
                             DelayKind::FRAME, env});
    } else {
      std::int64_t target =
          Sys::SteadyNanoseconds() + std::int64_t(number) * factor * kNanosecondsPerMillisecond;
      DelayList().push_back(
          {std::move(name), std::move(command), target, 0, DelayKind::TIME, env});
    }
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum == 1 ? CompleteDelayNames(prefix) : CompletionResult{};
  }
};

class UndelayCmd : public StaticCmd {
 public:
  UndelayCmd() : StaticCmd("undelay", BASE, "removes named /delay commands") {}

  void Run(const Args& args) const override {
    if (args.Argc() < 2) {
      PrintUsage(args, "<name> (command)",
                 "removes all commands with <name> in them.\n"
                 "if (command) is specified, the removal will be limited only to delays whose "
                 "commands contain (command).");
      return;
    }
    const std::string& name = args.Argv(1);
    // The delay command builds its stored text with JoinEscaped as well, so words that need
    // escaping compare alike. Without a filter the empty text matches every command.
    std::string filter = args.JoinEscaped(2);
    std::erase_if(DelayList(), [&](const DelayedCommand& delayed) {
      // An empty needle is found anywhere, so only an empty name matches an unnamed delay.
      bool nameMatches = delayed.name.empty()
                             ? name.empty()
                             : T_stristr(delayed.name.c_str(), name.c_str()) != nullptr;
      return nameMatches && T_stristr(delayed.command.c_str(), filter.c_str()) != nullptr;
    });
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum == 1 ? CompleteDelayNames(prefix) : CompletionResult{};
  }
};

class UndelayAllCmd : public StaticCmd {
 public:
  UndelayAllCmd() : StaticCmd("undelayAll", BASE, "removes all the pending /delay commands") {}

  void Run(const Args&) const override { DelayList().clear(); }
};

const DelayCmd delayCmd;
const UndelayCmd undelayCmd;
const UndelayAllCmd undelayAllCmd;

}  // namespace

void RunDueDelays() {
  std::int64_t now = Sys::SteadyNanoseconds();
  ++frameCounter;
  std::vector<DelayedCommand>& list = DelayList();
  // Kept entries are moved down over the due ones while the loop runs, so QueueCommandTextAt must
  // not add to or remove from the list: either could invalidate kept and the loop's own position.
  auto kept = list.begin();
  for (DelayedCommand& delayed : list) {
    // The counter has already been advanced and the test is strict: a 1f delay queued at frame 10
    // has target 11, is kept when the counter reaches 11 and is due at 12.
    bool due = delayed.kind == DelayKind::FRAME ? delayed.targetFrame < frameCounter
                                                : now >= delayed.targetTime;
    if (due) {
      // Text of another environment was substituted when it was queued; only the local console's
      // is substituted now.
      QueueCommandTextAt(delayed.command, delayed.env == nullptr, delayed.env, true);
    } else {
      // Until the first due entry both are the same element, and moving a string onto itself would
      // leave its content unspecified.
      if (&*kept != &delayed) *kept = std::move(delayed);
      ++kept;
    }
  }
  list.erase(kept, list.end());
}

// Entries of the default environment hold null, so a null env removes those, while that
// environment's own address matches nothing.
void ForgetDelaysOf(const Environment* env) {
  std::erase_if(DelayList(), [env](const DelayedCommand& delayed) { return delayed.env == env; });
}

CompletionResult CompleteDelayNames(std::string_view prefix) {
  CompletionResult result;
  for (const DelayedCommand& delayed : DelayList()) {
    if (delayed.name.empty() || !Str::IsIPrefix(prefix, delayed.name)) continue;
    auto sameName = [&](const auto& candidate) { return candidate.first == delayed.name; };
    // Several delays may share a name, which is offered only once.
    if (std::none_of(result.begin(), result.end(), sameName)) result.emplace_back(delayed.name, "");
  }
  return result;
}

}  // namespace Cmd
