/*
 * Checks the which, listPaths and dir commands, and the file name completion behind them, against
 * one fixed set of files. SetUp builds two packages and a home directory whose names partly
 * overlap, so each result shows which source was consulted. Console runs a command line at once in
 * an environment that records its printed lines. The completion tests skip the console and call
 * the package and home path functions directly, comparing sorted texts through Texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/filesystem/FileCompletion.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

using FsTest::WriteFile;
using FsTest::WriteZip;
using Strings = std::vector<std::string>;

Strings Sorted(Strings names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The candidates' texts, sorted; every description must be empty.
Strings Texts(const Cmd::CompletionResult& candidates) {
  Strings texts;
  for (const auto& [text, description] : candidates) {
    // The candidate's text is added to the failure message, since the description alone would not
    // tell which one was wrong.
    EXPECT_EQ(description, "") << text;
    texts.push_back(text);
  }
  return Sorted(texts);
}

// Stands in for the console: each Print call becomes one entry in lines. Text handed to
// ExecuteAfter is dropped, so a command that relies on follow-up commands would do nothing here.
class CaptureEnvironment : public Cmd::Environment {
 public:
  void Print(const std::string& text) override { lines.push_back(text); }
  void ExecuteAfter(const std::string&, bool) override {}
  Strings lines;
};

// The environment lives for one call, so no output carries over from one command to the next.
Strings Console(const std::string& line) {
  CaptureEnvironment environment;
  Cmd::ExecuteCommandLine(line, false, &environment);
  return environment.lines;
}

class FSCommands : public FsTest::FilesystemTest {
 protected:
  void SetUp() override {
    FilesystemTest::SetUp();
    // The names are picked to test filters: three .bsp files directly in maps, one .txt sharing
    // the "ar" prefix, and two files in a sub-directory. Adding a file under maps changes the
    // expectations of several tests.
    WriteZip(HomePak("base_1.cvk"), {{"scripts/main.cfg", "pak"},
                                     {"maps/arena.bsp", "a"},
                                     {"maps/arctic.bsp", "a"},
                                     {"maps/city.bsp", "c"},
                                     {"maps/ar.txt", "t"},
                                     {"maps/sub/x.bsp", "x"},
                                     {"maps/sub/y.bsp", "y"}});
    WriteZip(HomePak("extra_1.cvk"), {{"scripts/extra.cfg", "e"}});
    FS::RefreshPaks();
    std::error_code err;
    Load("base", err);
    Load("extra", err);
    // The home path repeats main.cfg with other contents and adds names that no package has. The
    // empty homesub directory exists only on disk.
    WriteFile(home_ / "scripts/main.cfg", "home");
    WriteFile(home_ / "maps/home.bsp", "h");
    WriteFile(home_ / "maps/notes.txt", "n");
    std::filesystem::create_directories(home_ / "maps/homesub");
  }
};

TEST_F(FSCommands, RegisteredAsSystemCommands) {
  const Strings expected[] = {{"which", "shows which pak a file is in"},
                              {"listPaths", "list filesystem search paths"},
                              {"dir",
                               "list all files in a given directory with the option to "
                               "pass a filter"}};
  for (const Strings& command : expected) {
    auto it = Cmd::GetCommandMap().find(command[0]);
    // An assertion, because the lines below dereference the iterator.
    ASSERT_NE(it, Cmd::GetCommandMap().end()) << command[0];
    // Comparing the key pins the registered spelling, such as the capital P in listPaths, even if
    // the lookup accepts other letter case.
    EXPECT_EQ(it->first, command[0]);
    EXPECT_EQ(it->second.description, command[1]);
    EXPECT_EQ(it->second.cmd->GetFlags(), Cmd::SYSTEM);
  }
}

TEST_F(FSCommands, Which) {
  EXPECT_EQ(Console("which"), Strings{"usage: which <file>"});
  EXPECT_EQ(Console("which a b"), Strings{"usage: which <file>"});
  // The package wins although the home path has the file too.
  EXPECT_EQ(Console("which scripts/main.cfg"),
            Strings{"File \"scripts/main.cfg\" found in \"" + HomePak("base_1.cvk") + "\""});
  // Package lookup ignores letter case, and the answer repeats the name as typed.
  EXPECT_EQ(Console("which SCRIPTS/extra.cfg"),
            Strings{"File \"SCRIPTS/extra.cfg\" found in \"" + HomePak("extra_1.cvk") + "\""});
  // This file is on disk in the home path, but which looks only in packages.
  EXPECT_EQ(Console("which maps/home.bsp"), Strings{"File not found: \"maps/home.bsp\""});

  const Cmd::CmdBase& which = *Cmd::GetCommandMap().find("which")->second.cmd;
  Cmd::Args args = Cmd::SplitArgs("which maps/ar");
  // Index 1 is the file argument. Candidates of every extension are offered, and index 2 below
  // gives none because which takes a single file.
  EXPECT_EQ(Texts(which.Complete(1, args, "maps/ar")),
            (Strings{"maps/ar.txt", "maps/arctic.bsp", "maps/arena.bsp"}));
  EXPECT_TRUE(which.Complete(2, args, "maps/ar").empty());
}

TEST_F(FSCommands, ListPaths) {
  // The home path comes first, then the packages in the order SetUp loaded them.
  EXPECT_EQ(Console("listPaths"),
            (Strings{"Home path: " + FS::GetHomePath(), "Loaded pak: " + HomePak("base_1.cvk"),
                     "Loaded pak: " + HomePak("extra_1.cvk")}));
}

TEST_F(FSCommands, Dir) {
  for (const char* filter : {"*.bsp", "*.BSP"}) {
    SCOPED_TRACE(filter);
    Strings lines = Console(std::string("dir maps ") + filter);
    // Two heading lines, three packaged names, a blank line, two more heading lines and home.bsp
    // make nine. The assertion keeps the iterator ranges below inside the vector. Files in
    // maps/sub are not listed.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(Strings(lines.begin(), lines.begin() + 2), (Strings{"In Paks:", "--------"}));
    EXPECT_EQ(Sorted(Strings(lines.begin() + 2, lines.begin() + 5)),
              (Strings{"arctic.bsp", "arena.bsp", "city.bsp"}));
    EXPECT_EQ(Strings(lines.begin() + 5, lines.end()),
              (Strings{"", "In Homepath", "-----------", "home.bsp"}));
  }

  Strings lines = Console("dir maps");
  // Without a filter, other extensions and directories appear too. A directory is marked by its
  // final slash.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "homesub/"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "ar.txt"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "notes.txt"), 1);

  const Strings missing = {"In Paks:",    "--------",    "",
                           "In Homepath", "-----------", "^1ERROR^*: Path does not exist"};
  // Leaving the home path looks just like naming a missing directory: both headings are printed,
  // and the error stands under the second.
  EXPECT_EQ(Console("dir ../.."), missing);
  EXPECT_EQ(Console("dir nothing/here"), missing);
  EXPECT_EQ(Console("dir"), Strings{"usage: dir <path> [filter]"});
  EXPECT_EQ(Console("dir a b c"), Strings{"usage: dir <path> [filter]"});
}

TEST_F(FSCommands, PackagedFileNameCompletion) {
  // The typed text is completed relative to root, and so are the results: "ar" in "maps" gives
  // "arena.bsp", not "maps/arena.bsp". An empty extension accepts any file.
  struct Case {
    const char* typed;
    const char* root;
    const char* extension;
    Strings expected;
  };
  // A sub-directory is offered only through its matching files. "maps/s" with ".bsp" would find
  // maps/sub/, but with ".txt" it finds nothing, since maps/sub holds no such file.
  const Case cases[] = {
      {"maps/ar", "", ".bsp", {"maps/arctic.bsp", "maps/arena.bsp"}},
      {"maps/AR", "", ".bsp", {"maps/arctic.bsp", "maps/arena.bsp"}},
      // A sub-directory comes once for every matching file in it.
      {"maps/",
       "",
       ".bsp",
       {"maps/arctic.bsp", "maps/arena.bsp", "maps/city.bsp", "maps/sub/", "maps/sub/"}},
      {"maps/s", "", ".txt", {}},
      {"maps/sub/", "", "", {"maps/sub/x.bsp", "maps/sub/y.bsp"}},
      {"ar", "maps", "", {"ar.txt", "arctic.bsp", "arena.bsp"}},
      {"", "scripts", ".cfg", {"extra.cfg", "main.cfg"}},
      {"", "nothing", "", {}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(Texts(FS::PakPath::CompleteFilename(test.typed, test.root, test.extension)),
              test.expected)
        << test.typed << " in '" << test.root << "' with '" << test.extension << "'";
  }
}

TEST_F(FSCommands, HomePathFileNameCompletion) {
  WriteFile(home_ / "demos/arena.dm", "d");
  WriteFile(home_ / "demos/xfiles/a.dm", "d");
  WriteFile(home_ / "config/a.cfg", "c");
  WriteFile(home_ / "config/b.txt", "c");
  WriteFile(home_ / "config/sub/c.cfg", "c");
  // A packaged file has this name too. The "ar" case expects one "arena" and no "arctic", so
  // packages must not leak into home path results.
  WriteFile(home_ / "maps/arena.bsp", "m");
  // With allowSubdirectories off, directories are not offered and typed text that leads into one
  // finds nothing. stripExtension shortens file names, "arena.dm" to "arena", while directories
  // keep their slash.
  struct Case {
    const char* typed;
    const char* root;
    const char* extension;
    bool allowSubdirectories;
    bool stripExtension;
    Strings expected;
  };
  // Unlike in packages, "AR" does not match arena.bsp here. A missing root and a root outside the
  // home path both give an empty result instead of an error.
  const Case cases[] = {
      {"demos/x", "", "", false, false, {}},
      {"demos/x", "", "", true, false, {"demos/xfiles/"}},
      {"demos/xfiles/", "", ".dm", true, false, {"demos/xfiles/a.dm"}},
      {"", "config", ".cfg", false, false, {"a.cfg"}},
      {"", "config", ".cfg", true, false, {"a.cfg", "sub/"}},
      {"sub/", "config", ".cfg", true, false, {"sub/c.cfg"}},
      {"sub/", "config", ".cfg", false, false, {}},
      {"ar", "maps", ".bsp", false, true, {"arena"}},
      {"", "demos", "", true, true, {"arena", "xfiles/"}},
      // Names on disk keep their case.
      {"AR", "maps", "", false, false, {}},
      {"", "missing", "", true, false, {}},
      {"", "..", "", true, false, {}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(Texts(FS::HomePath::CompleteFilename(test.typed, test.root, test.extension,
                                                   test.allowSubdirectories, test.stripExtension)),
              test.expected)
        << test.typed << " in '" << test.root << "' with '" << test.extension << "'";
  }
}

}  // namespace
