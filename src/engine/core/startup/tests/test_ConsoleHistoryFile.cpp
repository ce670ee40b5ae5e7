/*
 * Checks the history file in a real scratch home path: which lines a load takes, what adding a
 * line writes back and how failures are reported. The history is process-wide and outlives a test,
 * so tests load before they check its lines, and teardown detaches the store.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/core/ConsoleHistory.h"
#include "engine/core/startup/ConsoleHistoryFile.h"
#include "engine/core/Format.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/core/tests/FileLoggedEngine.h"
#include "engine/filesystem/SearchPaths.h"

namespace {

using TestSupport::ReadWholeFile;
using TestSupport::ScratchDir;
using Strings = std::vector<std::string>;

Strings HistoryLines() {
  Console::History::Locked history;
  return history.Lines();
}

class HistoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(home);
    FS::Initialize(home, scratch.Path(), {});
    capture.Clear();
  }
  void TearDown() override { Console::History::SetStore(nullptr); }

  ScratchDir scratch;
  // Built from scratch, so it must be declared after it; file in turn needs home.
  std::string home = scratch / "home";
  std::string file = home + "/conhistory";
  TestSupport::CaptureTarget capture;
};

TEST_F(HistoryFileTest, KeepsTheNewestLinesOwnerOnly) {
  Console::LoadHistoryFile("");
  EXPECT_TRUE(HistoryLines().empty());
  EXPECT_TRUE(capture.Lines().empty());  // a missing file is no error

  for (int i = 1; i <= 600; ++i) Console::History::Add(Str::Format("line %d", i));
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  std::string saved = ReadWholeFile(file);
  EXPECT_EQ(saved.rfind("line 89\nline 90\n", 0), 0u);
  EXPECT_EQ(saved.size() - saved.rfind("line 600\n"), 9u);

  // Empties the list in memory, so the lines checked below can only come from the file.
  Console::History::Load("");
  Console::LoadHistoryFile("");
  Strings lines = HistoryLines();
  ASSERT_EQ(lines.size(), 512u);
  EXPECT_EQ(lines.front(), "line 89");
  EXPECT_EQ(lines.back(), "line 600");
}

TEST_F(HistoryFileTest, ALastLineWithoutNewlineIsNotTaken) {
  std::ofstream(file) << "first\n\nthird\nunfinished";
  Console::LoadHistoryFile("");
  EXPECT_EQ(HistoryLines(), (Strings{"first", "", "third"}));
}

TEST_F(HistoryFileTest, FailuresAreWarningsOnly) {
  // A directory in the file's place makes both reading and writing fail.
  std::filesystem::create_directory(file);
  Console::History::Add("kept");
  Console::LoadHistoryFile("");
  // The failed load replaced "kept" with an empty list.
  EXPECT_TRUE(HistoryLines().empty());
  Console::History::Add("still kept");
  EXPECT_EQ(HistoryLines(), Strings{"still kept"});
  EXPECT_EQ(capture.Lines(), (Strings{"^3Warn: Couldn't read conhistory: Is a directory",
                                      "^3Warn: Couldn't write conhistory: Is a directory"}));
}

}  // namespace
