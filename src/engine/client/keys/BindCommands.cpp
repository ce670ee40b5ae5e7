// The binding commands: bind, teambind, editbind, unbind, unbindall, listBinds and modcase.
#include <SDL.h>

#include <algorithm>
#include <iterator>

#include "engine/client/console/ClientConsole.h"
#include "engine/client/keys/Bindings.h"
#include "engine/client/keys/KeyNames.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/Command.h"
#include "engine/core/Completion.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace Keyboard {

namespace {

// One bit per slot, the form PrintBindingsOfKey takes; four slots give 15.
constexpr unsigned kEverySlot = (1u << kBindingSlots) - 1;

// Cmd::Args from index first on, as a command of its own.
Cmd::Args TailArgs(const Cmd::Args& args, int first) {
  const std::vector<std::string>& all = args.ArgVector();
  // An index past the end gives empty arguments, because an iterator beyond end() must not be
  // formed.
  if (first >= int(all.size())) return Cmd::Args();
  return Cmd::Args(std::vector<std::string>(all.begin() + first, all.end()));
}

// Serves both bind and teambind. The flag only moves the key from argument 1 to argument 2 to make
// room for the team; parsing, storing and completion are otherwise the same.
class BindCmd : public Cmd::StaticCmd {
 public:
  BindCmd(const char* name, const char* description, bool teamBind)
      : StaticCmd(name, Cmd::KEY_BINDING, description), teamBind_(teamBind) {}

  void Run(const Cmd::Args& args) const override {
    // Key names follow the keyboard layout, which only SDL video knows.
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
      // Joined from index 0 and escaped, the entry is a complete command line with its own name,
      // not just the arguments.
      deferredBindCommands.push_back(args.JoinEscaped(0));
      return;
    }
    const int keyArg = teamBind_ ? 2 : 1;
    if (args.Argc() <= keyArg) {
      PrintUsage(args, teamBind_ ? "<team> <key> [<command>]" : "<key> [<command>]",
                 "attach a command to a key");
      return;
    }
    int team = kAllTeams;
    if (teamBind_) {
      team = ParseTeam(args.Argv(1));
      // An unknown team must stop here, since SetBinding would put a negative team into the
      // default slot.
      if (team < 0) {
        Print("\"%s\" is not a valid team", args.Argv(1));
        return;
      }
    }
    Key key = StringToKey(args.Argv(keyArg));
    if (!IsBindable(key)) {
      Print("\"%s\" is not a recognized key", args.Argv(keyArg));
      return;
    }
    if (args.Argc() == keyArg + 1) {
      // A key without a command is a query. The team form shows one slot, for example 1u << 2 = 4
      // for humans, and bind shows them all.
      PrintBindingsOfKey(key, teamBind_ ? 1u << team : kEverySlot);
      return;
    }
    // The words after the key become one text, so the command needs no quotes. An empty text, as
    // from an explicit "" argument, removes the binding instead. For bind the team is still
    // kAllTeams, which also clears the team slots.
    SetBinding(key, team, args.Join(keyArg + 1));
  }

  Cmd::CompletionResult Complete(int argNum, const Cmd::Args& args,
                                 const std::string& prefix) const override {
    Cmd::CompletionResult result;
    const int keyArg = teamBind_ ? 2 : 1;
    if (teamBind_ && argNum == 1) {
      CompleteTeamName(result, prefix);
    } else if (argNum == keyArg) {
      CompleteKeyName(result, prefix);
    } else if (argNum > keyArg) {
      // What follows the key is completed as a command in its own right. In teambind, argument 3
      // becomes 3 - 2 - 1 = 0, the name of the inner command.
      result = Cmd::CompleteArgument(TailArgs(args, keyArg + 1), argNum - keyArg - 1);
    }
    return result;
  }

 private:
  bool teamBind_;
};

const BindCmd bindCmd("bind", "Set or view command to be executed when a key is pressed", false);
const BindCmd teamBindCmd("teambind", "Set key binding for a specific team", true);

// The optional team and the key of unbind and editbind: false when the command must stop.
struct TeamAndKey {
  // Left as it is when no team is given, so a plain unbind clears every slot of the key.
  int team = kAllTeams;
  // Lets editbind choose between the bind and teambind forms without reading a meaning into the
  // value of team.
  bool hasTeam = false;
  Key key;
};

class TeamKeyCmd : public Cmd::StaticCmd {
 protected:
  using StaticCmd::StaticCmd;

  // Prints its own message for each failure, so callers simply return on false. The output may be
  // half filled by then and must not be used.
  bool Parse(const Cmd::Args& args, const char* usageDescription, TeamAndKey& out) const {
    if (args.Argc() < 2 || args.Argc() > 3) {
      PrintUsage(args, "[<team>] <key>", usageDescription);
      return false;
    }
    if (args.Argc() == 3) {
      out.team = ParseTeam(args.Argv(1));
      if (out.team < 0) {
        Print("\"%s\" is not a valid team", args.Argv(1));
        return false;
      }
      out.hasTeam = true;
    }
    // The key comes last in both forms: argument 1 without a team, argument 2 with one.
    const std::string& name = args.Argv(args.Argc() - 1);
    out.key = StringToKey(name);
    if (!IsBindable(out.key)) {
      Print("\"%s\" is not a recognized key", name);
      return false;
    }
    return true;
  }
};

class UnbindCmd : public TeamKeyCmd {
 public:
  UnbindCmd() : TeamKeyCmd("unbind", Cmd::KEY_BINDING, "Removes a key binding") {}

  void Run(const Cmd::Args& args) const override {
    TeamAndKey parsed;
    if (!Parse(args, "remove commands from a key", parsed)) return;
    // The empty text resets the slot. With a team given only that slot goes, and the key falls
    // back to its default binding for that team.
    SetBinding(parsed.key, parsed.team, "");
  }

  Cmd::CompletionResult Complete(int argNum, const Cmd::Args& args,
                                 const std::string& prefix) const override {
    return CompleteTeamOrKey(argNum, args, prefix);
  }

  // Static so that editbind, which is not derived from this class, can share it. The first
  // argument may be a team or a key, so both lists are offered; a second one makes sense only
  // after a valid team.
  static Cmd::CompletionResult CompleteTeamOrKey(int argNum, const Cmd::Args& args,
                                                 const std::string& prefix) {
    Cmd::CompletionResult result;
    if (argNum == 1) {
      CompleteTeamName(result, prefix);
      CompleteKeyName(result, prefix);
    } else if (argNum == 2 && ParseTeam(args.Argv(1)) >= 0) {
      CompleteKeyName(result, prefix);
    }
    return result;
  }
};
const UnbindCmd unbindCmd;

class EditBindCmd : public TeamKeyCmd {
 public:
  EditBindCmd()
      : TeamKeyCmd("editbind", Cmd::KEY_BINDING,
                   "Puts a key binding in the text field for editing") {}

  void Run(const Cmd::Args& args) const override {
    TeamAndKey parsed;
    if (!Parse(args, "", parsed)) return;
    // Without a team the default slot is edited, the one that a plain bind writes.
    int slot = parsed.hasTeam ? parsed.team : kDefaultTeam;
    std::string line = parsed.hasTeam ? Str::Format("/teambind %s ", TeamName(slot)) : "/bind ";
    line += Cmd::Escape(KeyToString(parsed.key)) + " ";
    const std::optional<std::string>& binding = GetKeyState(parsed.key).binding[std::size_t(slot)];
    // An unbound key leaves the line ending after the key, ready for a command to be typed.
    if (binding) line += Cmd::Escape(*binding);
    // The call toggles, so it is made only while the console is closed; otherwise it would close
    // the console that is about to show the line.
    if ((cls.keyCatchers & KEYCATCH_CONSOLE) == 0) Con_ToggleConsole();
    Con_SetInputLine(line);
  }

  Cmd::CompletionResult Complete(int argNum, const Cmd::Args& args,
                                 const std::string& prefix) const override {
    return UnbindCmd::CompleteTeamOrKey(argNum, args, prefix);
  }
};
const EditBindCmd editBindCmd;

class UnbindAllCmd : public Cmd::StaticCmd {
 public:
  UnbindAllCmd() : StaticCmd("unbindall", Cmd::KEY_BINDING, "Removes all key bindings") {}

  void Run(const Cmd::Args&) const override {
    // Each key is already in the table, so SetBinding's lookup inserts nothing while the loop
    // runs. The entries stay in the table with empty slots.
    for (auto& entry : GetKeyTable()) SetBinding(entry.first, kAllTeams, "");
  }
};
const UnbindAllCmd unbindAllCmd;

class ListBindsCmd : public Cmd::StaticCmd {
 public:
  ListBindsCmd() : StaticCmd("listBinds", Cmd::KEY_BINDING, "Lists all key bindings") {}

  void Run(const Cmd::Args&) const override {
    // One group of lines per key, so that sorting moves whole keys and leaves the lines of a key
    // in team order.
    std::vector<std::vector<std::string>> groups;
    for (const auto& [key, state] : GetKeyTable()) {
      std::vector<std::string> lines;
      std::string name = KeyDisplayName(key);
      for (int team = 1; team < kBindingSlots; ++team) {
        if (const auto& binding = state.binding[std::size_t(team)]) {
          lines.push_back(Str::Format("%s [%s] → %s", name, TeamName(team), *binding));
        }
      }
      // The default binding is listed only for a key that has no team binding.
      if (lines.empty() && state.binding[kDefaultTeam]) {
        lines.push_back(Str::Format("%s → %s", name, *state.binding[kDefaultTeam]));
      }
      if (!lines.empty()) groups.push_back(std::move(lines));
    }
    std::sort(groups.begin(), groups.end());
    for (const auto& group : groups) {
      for (const std::string& line : group) Print("%s", line);
    }
  }
};
const ListBindsCmd listBindsCmd;

struct Modifier {
  const char* name;
  unsigned bit;
  int keynum;
};
// Both "command" and "cmd" stand for bit 8. Every bit from 1 to 128 needs an entry here, because
// Score uses the result of its search without checking for the end.
constexpr Modifier kModifiers[] = {
    {"shift", 1, K_SHIFT},     {"ctrl", 2, K_CTRL},        {"alt", 4, K_ALT},
    {"command", 8, K_COMMAND}, {"cmd", 8, K_COMMAND},      {"mode", 16, K_MODE},
    {"super", 32, K_SUPER},    {"compose", 64, K_COMPOSE}, {"menu", 128, K_MENU},
};

// Holds bits from kModifiers. After a successful ParseModifiers no bit is in both fields.
struct Condition {
  unsigned required = 0;
  unsigned forbidden = 0;
};

std::string_view TrimLeadingBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

std::string_view TrimBlanks(std::string_view text) {
  text = TrimLeadingBlanks(text);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// False (after its notice) for a list that ends the command; an empty list gives no bits.
bool ParseModifiers(std::string_view list, Condition& condition) {
  // For example, "shift, !ctrl" gives required 1 and forbidden 2. Blanks around words and after
  // the "!" are dropped.
  std::string_view rest = list;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view word = TrimBlanks(rest.substr(0, comma));
    // The last word needs its own case: npos + 1 wraps to 0, so substr would return the same text
    // again and the loop would not end.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (word.empty()) continue;
    bool negated = word.front() == '!';
    if (negated) word = TrimBlanks(word.substr(1));
    const Modifier* found = nullptr;
    for (const Modifier& modifier : kModifiers) {
      if (found == nullptr && Str::IsIEqual(word, modifier.name)) found = &modifier;
    }
    if (found == nullptr) {
      Log::Notice("unknown modifier key name in \"%s\"", TrimLeadingBlanks(list));
      return false;
    }
    (negated ? condition.forbidden : condition.required) |= found->bit;
    // Compares bits, not names, so "cmd,!command" is refused just like "shift,!shift".
    if (condition.required & condition.forbidden & found->bit) {
      Log::Notice("can't have %s both pressed and not pressed", found->name);
      return false;
    }
  }
  return true;
}

// The number of conditions when all of them hold, else 0.
int Score(const Condition& condition) {
  int conditions = 0;
  // With "shift,!ctrl", shift down and ctrl up score 2. A single modifier in the wrong state makes
  // the whole score 0.
  for (unsigned bit = 1; bit <= 128; bit <<= 1) {
    bool required = (condition.required & bit) != 0;
    if (!required && (condition.forbidden & bit) == 0) continue;
    const Modifier* modifier = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                                            [bit](const Modifier& m) { return m.bit == bit; });
    if (GetKeyState(KeyFromNum(modifier->keynum)).down != required) return 0;
    ++conditions;
  }
  return conditions;
}

class ModCaseCmd : public Cmd::StaticCmd {
 public:
  ModCaseCmd()
      : StaticCmd("modcase", Cmd::KEY_BINDING,
                  "Conditionally performs an action based on modifier keys") {}

  void Run(const Cmd::Args& args) const override {
    if (args.Argc() < 2) {
      PrintUsage(args, "<modifiers> <command> [<modifiers> <command>] … [<command>]", "");
      return;
    }
    int best = 0;
    const std::string* chosen = nullptr;
    // An odd number of arguments leaves the last one over as the fallback: five arguments make two
    // pairs and one fallback.
    int pairs = (args.Argc() - 1) / 2;
    for (int pair = 0; pair < pairs; ++pair) {
      Condition condition;
      if (!ParseModifiers(args.Argv(1 + 2 * pair), condition)) return;
      // A list without any modifier ends the command, even when an earlier pair has matched.
      if (condition.required == 0 && condition.forbidden == 0) return;
      int score = Score(condition);
      // The condition with the most modifiers wins, and on a tie the earlier pair does. With shift
      // and alt held, "shift,alt" scores 2 and beats "shift" with 1. A score of 0 can't win, so a
      // failed condition is never chosen.
      if (score > best) {
        best = score;
        chosen = &args.Argv(2 + 2 * pair);
      }
    }
    if (chosen == nullptr && (args.Argc() - 1) % 2 == 1) chosen = &args.Argv(args.Argc() - 1);
    if (chosen == nullptr) return;
    std::string_view command = *chosen;
    // One leading slash or backslash is dropped, so commands may be written as they are typed in
    // the console.
    if (!command.empty() && (command.front() == '/' || command.front() == '\\')) {
      command.remove_prefix(1);
    }
    if (command.empty()) return;
    Cmd::GetEnv().ExecuteAfter(std::string(command), true);
  }
};
const ModCaseCmd modCaseCmd;

}  // namespace

}  // namespace Keyboard
