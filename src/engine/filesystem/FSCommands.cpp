// Console commands that inspect the virtual filesystem: "which", "listPaths" and "dir".
#include <string>
#include <system_error>

#include "engine/core/Command.h"
#include "engine/core/String.h"
#include "engine/filesystem/FileCompletion.h"
#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

// Looks a file up in the loaded packages and prints the path of the package that provides it.
// LocateFile's null result is the "not found" case.
class WhichCmd : public Cmd::StaticCmd {
 public:
  WhichCmd() : StaticCmd("which", Cmd::SYSTEM, "shows which pak a file is in") {}

  // Only the packages are searched, not the home path.
  void Run(const Cmd::Args& args) const override {
    if (args.Argc() != 2) {
      PrintUsage(args, "<file>", "");
      return;
    }
    const std::string& name = args.Argv(1);
    if (const FS::LoadedPakInfo* pak = FS::PakPath::LocateFile(name)) {
      Print("File \"%s\" found in \"%s\"", name, pak->path);
    } else {
      Print("File not found: \"%s\"", name);
    }
  }

  Cmd::CompletionResult Complete(int argNum, const Cmd::Args&,
                                 const std::string& prefix) const override {
    // Argument 1 is the file name, the only one the command takes; later positions get no
    // suggestions.
    if (argNum != 1) return {};
    return FS::PakPath::CompleteFilename(prefix, "", "");
  }
};
const WhichCmd whichCmd;

// Prints the home path first, then the loaded packages in the order GetLoadedPaks holds them.
// Arguments are ignored.
class ListPathsCmd : public Cmd::StaticCmd {
 public:
  ListPathsCmd() : StaticCmd("listPaths", Cmd::SYSTEM, "list filesystem search paths") {}

  void Run(const Cmd::Args&) const override {
    Print("Home path: %s", FS::GetHomePath());
    for (const FS::LoadedPakInfo& pak : FS::PakPath::GetLoadedPaks()) {
      Print("Loaded pak: %s", pak.path);
    }
  }
};
const ListPathsCmd listPathsCmd;

// Lists one directory twice, once from the packages and once from the home path, passing both
// through the same filter. A name present in both places is printed under both headings.
class DirCmd : public Cmd::StaticCmd {
 public:
  DirCmd()
      : StaticCmd("dir", Cmd::SYSTEM,
                  "list all files in a given directory with the option to pass a filter") {}

  void Run(const Cmd::Args& args) const override {
    // Argc counts the command name too: 2 is a path alone, 3 a path and a filter. With 2 the
    // filter stays empty and lets every name through.
    if (args.Argc() != 2 && args.Argc() != 3) {
      PrintUsage(args, "<path> [filter]", "");
      return;
    }
    const std::string& path = args.Argv(1);
    const std::string filter = args.Argc() == 3 ? args.Argv(2) : "";

    Print("In Paks:");
    Print("--------");
    for (const std::string& name : FS::PakPath::ListFiles(path)) PrintMatching(name, filter);

    Print("");
    Print("In Homepath");
    Print("-----------");
    // A local error code keeps a failed listing from throwing. It is tested after the loop, so
    // names already printed stay and the error line follows them.
    std::error_code err;
    for (const std::string& name : FS::HomePath::ListFiles(path, err)) PrintMatching(name, filter);
    if (err) Print("^1ERROR^*: Path does not exist");
  }

 private:
  void PrintMatching(const std::string& name, const std::string& filter) const {
    if (name.empty()) return;
    // The filter is matched against the name as listed, so a directory's trailing "/" takes part
    // in the match.
    if (!filter.empty() && !Com_MatchWildcard(filter.c_str(), name.c_str(), false)) return;
    Print("%s", name);
  }
};
const DirCmd dirCmd;

}  // namespace
