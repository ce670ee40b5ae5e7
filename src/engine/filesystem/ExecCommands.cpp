// "exec" and "preset": run a command file from the home path's "config/" or from the loaded
// packages, with its arguments in cvars. They live beside the filesystem because they read files
// through it; core cannot depend on it.
#include "engine/filesystem/ExecCommands.h"

#include <string>
#include <system_error>
#include <utility>

#include "engine/core/Command.h"
#include "engine/core/Expansion.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/FileCompletion.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"

namespace Cmd {
namespace {

// Home-path command files live below this directory.
constexpr const char* kConfigDirectory = "config";

class ExecCmd : public StaticCmd {
 public:
  ExecCmd(std::string name, bool fromHomePath, std::string syntaxDescription)
      : StaticCmd(name, BASE, "executes a command file"),
        name_(std::move(name)),
        fromHomePath_(fromHomePath),
        syntaxDescription_(std::move(syntaxDescription)) {}

  void Run(const Args& args) const override {
    if (args.Argc() < 2) {
      PrintUsage(args, "[-q|-f|-s] <filename> [<arguments>\xe2\x80\xa6]", syntaxDescription_);
      return;
    }
    // Only the option's second character counts ("-quiet" is "-q"); unknown ones do nothing.
    const std::string& first = args.Argv(1);
    bool hasOption = args.Argc() >= 3 && first.size() >= 2 && first[0] == '-';
    bool quiet = hasOption && (first[1] == 'q' || first[1] == 's');
    bool failSilently = hasOption && (first[1] == 'f' || first[1] == 's');
    int nameIndex = hasOption ? 2 : 1;
    const std::string& filename = args.Argv(nameIndex);

    ExpansionKind kind = fromHomePath_ ? ExpansionKind::HOME_FILE : ExpansionKind::PAK_FILE;
    if (IsExpanding(kind, filename)) {
      Print("recursive %s call at file %s", name_, filename);
      return;
    }

    // Front insertions run in the reverse order of the calls: the file's text is queued first so
    // that the argument cvars are set before its first command.
    std::error_code err;
    std::string text = Read(filename, err);
    if (err == std::errc::file_too_large) {
      // Even with -f: a file that is there but refused is not the quiet absence -f is for.
      Log::Warn("couldn't exec '%s': command files may hold at most %d bytes", filename,
                kMaxCommandFileSize);
    } else if (err) {
      if (!failSilently) Print("couldn't exec '%s'", filename);
    } else {
      StopAtNul(filename, text);
      if (!quiet) Print("execing '%s'", filename);
      ExpansionScope expansion(kind, filename);
      GetEnv().ExecuteAfter(text, true);
    }
    GetEnv().ExecuteAfter(ArgumentCvarCommands(args, nameIndex + 1), false);
  }

  CompletionResult Complete(int argNum, const Args& args,
                            const std::string& prefix) const override {
    bool afterOption = argNum == 2 && Str::IsPrefix("-", args.Argv(1));
    if (argNum != 1 && !afterOption) return {};
    if (fromHomePath_) {
      return FS::HomePath::CompleteFilename(prefix, kConfigDirectory, ".cfg", true, false);
    }
    return FS::PakPath::CompleteFilename(prefix, "", ".cfg");
  }

 private:
  // The name is used as given: no extension is added.
  std::string Read(const std::string& filename, std::error_code& err) const {
    if (!fromHomePath_) return FS::PakPath::ReadFile(filename, kMaxCommandFileSize, err);
    FS::File file = FS::HomePath::OpenFile(std::string(kConfigDirectory) + "/" + filename,
                                           FS::OpenMode::MODE_READ, err);
    if (err) return "";
    return file.ReadAll(kMaxCommandFileSize, err);
  }

  // Command text ends at a NUL byte: what follows is binary junk, not commands.
  static void StopAtNul(const std::string& filename, std::string& text) {
    std::size_t nul = text.find('\0');
    if (nul == std::string::npos) return;
    Log::Warn("'%s' holds a NUL byte after %zu bytes: the rest of it is ignored", filename, nul);
    text.resize(nul);
  }

  static std::string ArgumentCvarCommands(const Args& args, int firstArgument) {
    std::string commands = Str::Format("set arg_all %s\n", Escape(args.Join(firstArgument)));
    commands += Str::Format("set arg_count %d\n", args.Argc() - firstArgument);
    for (int i = firstArgument; i < args.Argc(); ++i) {
      commands += Str::Format("set arg_%d %s\n", i - firstArgument, Escape(args.Argv(i)));
    }
    return commands;
  }

  std::string name_;
  bool fromHomePath_;
  std::string syntaxDescription_;
};

const ExecCmd execCmd("exec", true,
                      "execute a user script file from config/ (-q = skip \"execing ...\" "
                      "message, -f = skip fail message, -s = -q -f).");
const ExecCmd presetCmd("preset", false,
                        "execute a script file from a pak (-q = skip \"execing ...\" message, -f "
                        "= skip fail message, -s = -q -f).");

}  // namespace
}  // namespace Cmd
