// The user-facing side of the cvar registry: "set" and its variants, "reset", "listCvars", and a
// cvar's name typed as a command.
#include <algorithm>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Completion.h"
#include "engine/core/CvarCommand.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/CvarSecrets.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"

namespace Cvar {
namespace {

// Null when no cvar has the name. The record belongs to the registry, so the pointer is good only
// until that cvar is released.
const CvarRecord* Find(std::string_view name) {
  CvarMap& map = GetCvarMap();
  auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

bool IsSecretRecord(const CvarRecord& record) { return (record.flags & SECRET) != 0; }

std::string Shown(const CvarRecord& record, const std::string& value) {
  return IsSecretRecord(record) ? std::string(kSecretMask) : value;
}

// The description of a secret cvar with its own value in place of the mask.
std::string RevealedDescription(const CvarRecord& record) {
  // The registry starts a description with the quoted value, which for a secret is the mask, so
  // swapping that prefix is enough. A description that starts otherwise comes back unchanged.
  std::string description = record.description;
  std::string masked = Str::Format("\"%s^*\"", kSecretMask);
  if (Str::IsPrefix(masked, description) && description.size() >= masked.size()) {
    description.replace(0, masked.size(), Str::Format("\"%s^*\"", record.value));
  }
  return description;
}

// One stateless object serves every cvar: the name it was called by, argument 0, tells it which
// record to show or set.
class CvarCommand : public Cmd::CmdBase {
 public:
  CvarCommand() : CmdBase(Cmd::CVAR) {}

  void Run(const Cmd::Args& args) const override {
    const std::string& name = args.Argv(0);
    const CvarRecord* record = Find(name);
    if (record == nullptr) return;
    if (args.Argc() >= 2) {
      // Just the first word after the name is used, whereas "set" joins everything from its value
      // argument on.
      SetValue(name, args.Argv(1));
      return;
    }
    // The stored description already begins with the current value, so a line reads: "r_showFps" -
    // "off^*" - bool - print the frame rate ^*- default: "off^*".
    const char* format = "\"%s\" - %s ^*- default: \"%s^*\"";
    // A secret is shown only to the local console's own targets, never to the log file or to
    // another environment.
    if (IsSecretRecord(*record) && &Cmd::GetEnv() == &Cmd::GetDefaultEnv()) {
      Log::DispatchToTargets(
          Str::Format(format, name, RevealedDescription(*record), record->resetValue),
          (1 << Log::GRAPHICAL) | (1 << Log::TTY));
      return;
    }
    Print(format, name, record->description, Shown(*record, record->resetValue));
  }
};

// Shared by the four set commands, which differ only in name, description and the flags they add
// once the value has been handed over.
class SetCmd : public Cmd::StaticCmd {
 public:
  SetCmd(std::string name, std::string description, int extraFlags)
      : StaticCmd(std::move(name), Cmd::BASE, std::move(description)), extraFlags_(extraFlags) {}

  void Run(const Cmd::Args& args) const override {
    if (args.Argc() < 3) {
      PrintUsage(args, "<variable> <value>", "");
      return;
    }
    const std::string& name = args.Argv(1);
    SetValue(name, args.Join(2));
    // Also after a refused set: "sets" on a read-only cvar still makes it part of the serverinfo.
    AddFlags(name, extraFlags_);
  }

  Cmd::CompletionResult Complete(int argNum, const Cmd::Args&,
                                 const std::string& prefix) const override {
    return argNum == 1 ? Cmd::CompleteCvarNames(prefix) : Cmd::CompletionResult{};
  }

 private:
  int extraFlags_;
};

class ResetCmd : public Cmd::StaticCmd {
 public:
  ResetCmd() : StaticCmd("reset", Cmd::BASE, "resets the named variables") {}

  void Run(const Cmd::Args& args) const override {
    if (args.Argc() < 2) {
      PrintUsage(args, "<variable>\xe2\x80\xa6", "");
      return;
    }
    for (int i = 1; i < args.Argc(); ++i) {
      const std::string& name = args.Argv(i);
      const CvarRecord* record = Find(name);
      if (record == nullptr) {
        Print("Cvar '%s' doesn't exist", name);
        continue;
      }
      // A copy, because SetValue rewrites the record this text comes from.
      std::string resetValue = record->resetValue;
      SetValue(name, resetValue);
      // Must follow SetValue: a cvar with ARCHIVE_WHEN_SET gains ARCHIVED during the set, and
      // clearing first would leave the reset cvar archived.
      ClearFlags(name, ARCHIVED);
    }
  }

  Cmd::CompletionResult Complete(int argNum, const Cmd::Args&,
                                 const std::string& prefix) const override {
    return argNum >= 1 ? Cmd::CompleteCvarNames(prefix) : Cmd::CompletionResult{};
  }
};

// Nine fixed positions, one character each, with '_' for an absent flag. SERVERINFO with ARCHIVED
// gives "S____A___". TEMPORARY hides ARCHIVED in the shared sixth position, since a temporary cvar
// is not written out.
std::string FlagsColumn(int flags) {
  std::string column;
  column += (flags & SERVERINFO) ? 'S' : '_';
  column += (flags & SYSTEMINFO) ? 's' : '_';
  column += (flags & USERINFO) ? 'U' : '_';
  column += (flags & READ_ONLY) ? 'R' : '_';
  column += (flags & INIT_ONLY) ? 'I' : '_';
  column += (flags & TEMPORARY) ? 'T' : (flags & ARCHIVED) ? 'A' : '_';
  column += (flags & (LATCH_LEGACY | LATCHING)) ? 'L' : '_';
  column += (flags & CHEAT) ? 'C' : '_';
  column += (flags & USER_CREATED) ? '?' : '_';
  return column;
}

// Turns "a^1b" into "a^^1b", so that the colour code is printed as text instead of changing the
// colour.
std::string DoubleCarets(const std::string& text) {
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '^') doubled += '^';
  }
  return doubled;
}

class ListCvarsCmd : public Cmd::StaticCmd {
 public:
  ListCvarsCmd() : StaticCmd("listCvars", Cmd::BASE, "lists variables") {}

  void Run(const Cmd::Args& args) const override {
    const std::string& first = args.Argv(1);
    // Any first word beginning with "-r", in either letter case, selects raw output and moves the
    // filter to the second argument. The length test leaves a lone "-" to be treated as a filter.
    bool raw = first.size() >= 2 && first[0] == '-' && Str::IsIPrefix("-r", first);
    const std::string& filter = raw ? args.Argv(2) : first;

    // Matches are collected before anything is printed, because the name column needs the width of
    // the longest one. The pointers refer to the map's own keys and records.
    std::vector<std::pair<const std::string*, const CvarRecord*>> listed;
    int width = 0;
    for (const auto& [name, record] : GetCvarMap()) {
      if (!Com_MatchWildcard(filter.c_str(), name.c_str(), false)) continue;
      listed.emplace_back(&name, record);
      width = std::max(width, static_cast<int>(name.size()));
    }
    for (const auto& [name, record] : listed) {
      std::string value = Shown(*record, record->value);
      Print("  %-*s %s %s", width, *name, FlagsColumn(record->flags),
            raw ? DoubleCarets(value) : value);
    }
    Print("%zu cvars", listed.size());
  }

  Cmd::CompletionResult Complete(int argNum, const Cmd::Args& args,
                                 const std::string& prefix) const override {
    static constexpr Cmd::CompletionOption kOptions[] = {{"-raw", "display colour controls"}};
    Cmd::CompletionResult result;
    if (argNum == 1) {
      result = Cmd::CompleteCvarNames(prefix);
      Cmd::AddToCompletion(result, prefix, kOptions);
    } else if (argNum == 2 && Str::IsPrefix("-", args.Argv(1))) {
      result = Cmd::CompleteCvarNames(prefix);
    }
    return result;
  }
};

const SetCmd setCmd("set", "sets the value of a cvar", NONE);
const SetCmd setuCmd("setu", "sets the value of a cvar", USERINFO);
const SetCmd setsCmd("sets", "sets the value of a cvar", SERVERINFO);
// SerializeArchivedCvars writes its lines with this command, so running them again restores the
// archived mark along with the value.
const SetCmd setaCmd("seta", "sets the value of a cvar and marks the cvar as archived", ARCHIVED);
const ResetCmd resetCmd;
const ListCvarsCmd listCvarsCmd;

}  // namespace

const Cmd::CmdBase& GetCvarCommand() {
  // Created on first use and never destroyed, so the reference holds during static construction
  // and destruction. There must be exactly one object, because the registry recognises its own
  // commands by this address.
  static const auto* command = new CvarCommand();
  return *command;
}

}  // namespace Cvar
