// "echo", "vstr", "if" and the commands that list registered commands by category.
#include "engine/core/ScriptCommands.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Completion.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Expansion.h"
#include "engine/core/String.h"

namespace Cmd {
namespace {

class EchoCmd : public StaticCmd {
 public:
  EchoCmd() : StaticCmd("echo", BASE, "prints to the console") {}

  void Run(const Args& args) const override {
    std::string line;
    // Argument 0 is the command's own name. Each word is followed by a space, so the line ends in
    // one too.
    for (int i = 1; i < args.Argc(); ++i) line += args.Argv(i) + " ";
    // The text is passed as an argument, not as the format, so percent signs in it print as they
    // are.
    Print("%s", line);
  }
};

// A command that runs the text a cvar holds.
class CvarTextCmd : public StaticCmd {
 protected:
  using StaticCmd::StaticCmd;

  // Queues the cvar's text right after the running command, unless that text is already being
  // run: it would queue itself forever.
  void RunCvarText(const Args& args, const std::string& cvarName) const {
    if (IsExpanding(ExpansionKind::CVAR_TEXT, cvarName)) {
      Print("recursive %s call at cvar %s", args.Argv(0), cvarName);
      return;
    }
    // A named object, so that it lives until the function returns and the expansion is marked
    // while the text is being queued. An unnamed temporary would end before the next line.
    ExpansionScope expansion(ExpansionKind::CVAR_TEXT, cvarName);
    GetEnv().ExecuteAfter(Cvar::GetValue(cvarName), true);
  }
};

class VstrCmd : public CvarTextCmd {
 public:
  VstrCmd() : CvarTextCmd("vstr", BASE, "executes a variable command") {}

  void Run(const Args& args) const override {
    // The count includes the command name, so 2 means exactly one argument.
    if (args.Argc() != 2) {
      PrintUsage(args, "<variablename>", "executes a variable command");
      return;
    }
    RunCvarText(args, args.Argv(1));
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum == 1 ? CompleteCvarNames(prefix) : CompletionResult{};
  }
};

class IfCmd : public CvarTextCmd {
 public:
  IfCmd() : CvarTextCmd("if", BASE, "conditionally executes commands") {}

  // The word relations are tried first and compare the operands as text; the symbol relations need
  // two integers. The chosen branch is then queued rather than run on the spot. For "if 2 < 10 yes
  // no" the comparison holds, so the text of the cvar yes is queued.
  void Run(const Args& args) const override {
    // Name, two operands, relation and the first branch make 5; the optional else branch makes 6.
    if (args.Argc() != 5 && args.Argc() != 6) {
      Usage(args);
      return;
    }
    const std::string& a = args.Argv(1);
    const std::string& relation = args.Argv(2);
    const std::string& b = args.Argv(3);
    bool holds;
    if (relation == "eq") {
      holds = a == b;
    } else if (relation == "ne") {
      holds = a != b;
    } else if (relation == "in") {
      // Tests whether the first operand occurs inside the second: "ell" is in "hello". An empty
      // first operand is found in any text.
      holds = b.find(a) != std::string::npos;
    } else if (relation == "!in") {
      holds = b.find(a) == std::string::npos;
    } else {
      int x = 0;
      int y = 0;
      // Parsing comes before the operator is looked at, so with operands that are not integers an
      // unknown relation gets only the usage text, without the list of valid operators.
      if (!Str::ParseInt(a, x) || !Str::ParseInt(b, y)) {
        Usage(args);
        return;
      }
      if (relation == "=" || relation == "==") {
        holds = x == y;
      } else if (relation == "!=" || relation == "\xe2\x89\xa0") {
        holds = x != y;
      } else if (relation == "<") {
        holds = x < y;
      } else if (relation == "<=" || relation == "\xe2\x89\xa4") {
        holds = x <= y;
      } else if (relation == ">") {
        holds = x > y;
      } else if (relation == ">=" || relation == "\xe2\x89\xa5") {
        holds = x >= y;
      } else {
        Print(
            "invalid relation operator in if command. valid relation operators are = != "
            "\xe2\x89\xa0 "
            "< > \xe2\x89\xa5 >= \xe2\x89\xa4 <= eq ne in !in");
        Usage(args);
        return;
      }
    }

    int chosen = holds ? 4 : 5;
    // A false comparison without an else branch does nothing: "if 1 == 2 yes" has 5 arguments and
    // chooses index 5.
    if (chosen >= args.Argc()) return;
    const std::string& part = args.Argv(chosen);
    if (!part.empty() && (part[0] == '/' || part[0] == '\\')) {
      // The prefix is dropped and the rest is queued as command text: "/quit" queues "quit". A
      // part without a prefix, or an empty one, is taken as a cvar name instead.
      GetEnv().ExecuteAfter(part.substr(1), true);
    } else {
      RunCvarText(args, part);
    }
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    // Only the two branches are completed, and only as cvar names; the operands and the relation
    // are free text.
    return argNum == 4 || argNum == 5 ? CompleteCvarNames(prefix) : CompletionResult{};
  }

 private:
  void Usage(const Args& args) const {
    PrintUsage(args, "<number|string> <relation> <number|string> <cmdthen> (<cmdelse>)",
               "compares two numbers or two strings and executes <cmdthen> if true, <cmdelse> if "
               "false\n");
    Print("-- commands are cvar names unless prefixed with / or \\");
  }
};

// Lists the registered commands of the categories in its mask.
class ListCmdsCmd : public StaticCmd {
 public:
  ListCmdsCmd(std::string name, int flags, int mask, std::string description)
      : StaticCmd(std::move(name), flags, std::move(description)), mask_(mask) {}

  // Works in two passes, because the column width is known only once every matching name has been
  // seen.
  void Run(const Args& args) const override {
    const std::string& prefix = args.Argv(1);
    std::vector<const CommandMap::value_type*> listed;
    std::size_t width = 0;
    for (const auto& command : GetCommandMap()) {
      // One shared bit is enough, so a command in several categories appears in the list of each.
      if ((command.second.cmd->GetFlags() & mask_) == 0) continue;
      if (!Str::IsIPrefix(prefix, command.first)) continue;
      // These point at the map's own entries, not at copies, so no entry may be removed before the
      // second loop has printed them.
      listed.push_back(&command);
      width = std::max(width, command.first.size());
    }
    for (const auto* command : listed) {
      // Pads the name to the longest one listed: with a width of 12, "echo" gets 8 spaces before
      // the separating one.
      Print("  %s%s %s", command->first, std::string(width - command->first.size(), ' '),
            command->second.description);
    }
    Print("%zu commands", listed.size());
  }

  CompletionResult Complete(int argNum, const Args&, const std::string& prefix) const override {
    return argNum == 1 ? CompleteCommandNames(prefix) : CompletionResult{};
  }

 private:
  int mask_;
};

// The objects from here on are not referred to again by name. Constructing them at program start
// is what makes the commands available, and they last until the program exits.
const EchoCmd echoCmd;
const VstrCmd vstrCmd;
const IfCmd ifCmd;

// The mask has all bits except the two excluded ones, so a command flagged only as a cvar or an
// alias is left out, while one with a further category is still listed.
const ListCmdsCmd listCmds("listCmds", BASE, ~(CVAR | ALIAS), "lists all the commands");
const ListCmdsCmd listBaseCmds("listBaseCmds", BASE, BASE, "lists all the base commands");
// The first flags argument classifies this command itself and the second selects what it lists.
// Being in both categories, it shows up in the base list and in its own.
const ListCmdsCmd listSystemCmds("listSystemCmds", BASE | SYSTEM, SYSTEM,
                                 "lists all the system commands");
const ListCmdsCmd listRendererCmds("listRendererCmds", BASE | RENDERER, RENDERER,
                                   "lists all the renderer commands");
const ListCmdsCmd listAudioCmds("listAudioCmds", BASE | AUDIO, AUDIO,
                                "lists all the audio commands");
const ListCmdsCmd listCGameCmds("listCGameCmds", BASE | CGAME_VM, CGAME_VM,
                                "lists all the client-side game commands");
const ListCmdsCmd listSGameCmds("listSGameCmds", BASE | SGAME_VM, SGAME_VM,
                                "lists all the server-side game commands");
const ListCmdsCmd listKeyBindingCmds("listKeyBindingCmds", BASE | KEY_BINDING, KEY_BINDING,
                                     "lists all the key binding commands");
// Flagged only as a base command, so unlike the category lists above it does not list itself.
const ListCmdsCmd listOldStyleCmds("listOldStyleCmds", BASE, OLD_STYLE,
                                   "lists all the commands registered through the C interface");

}  // namespace
}  // namespace Cmd

void Cmd_DefaultCfgExtension(char* name) {
  // Scans backwards and stops at the first slash, so a dot in a directory name does not count:
  // "my.dir/autoexec" gets the extension, "autoexec.txt" stays as it is. The first character is
  // not examined, so a name whose only dot is the leading one is extended too. An empty name
  // becomes ".cfg".
  for (std::size_t i = std::strlen(name); i > 1; --i) {
    char c = name[i - 1];
    if (c == '/') break;
    if (c == '.') return;
  }
  // The name is copied first because the buffer written to is also the source of the text.
  std::string base(name);
  Com_sprintf(name, kCfgNameSize, "%s.cfg", base);
}
