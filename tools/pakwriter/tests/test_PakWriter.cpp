// The package tool run as the build runs it, its packages read back through the engine's loader.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

using FsTest::ReadDiskFile;
using FsTest::WriteFile;
using FsTest::ZipMember;
namespace PakPath = FS::PakPath;

// The default of -1 lies outside the 0 to 255 of real exit codes, so a run that did not end by an
// ordinary exit matches none of the statuses the tests expect.
struct ToolResult {
  int status = -1;
  std::string err;
};

class PakWriterTest : public FsTest::FilesystemTest {
 protected:
  // Runs the tool with the arguments (none of them holds a quote).
  ToolResult Run(const std::vector<std::string>& args) {
    // The emulator stays outside the quotes so that the shell can split it into a command and its
    // options. The tool's path and the arguments are quoted, which keeps a path with spaces in one
    // piece.
    std::string command = std::string(CORVEX_EMULATOR) + " '" + CORVEX_BINARY_DIR + "/pakwriter'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    // std::system hands back only a status, so the messages go through a file. Each run truncates
    // it, and err therefore holds the output of that run alone.
    const std::string errors = sources_ / "pakwriter.err";
    command += " 2>'" + errors + "'";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, not the exit code, and WEXITSTATUS means something only
    // once WIFEXITED holds.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadDiskFile(errors)};
  }

  // The members' files under the sources directory and the arguments that name them.
  std::vector<std::string> Sources(const std::vector<ZipMember>& members) {
    // The result alternates name and path, so {"a.txt", "first"} gives "a.txt" and the path of
    // in/a.txt. The output path is not in it: callers insert that at the front before they call
    // Run.
    std::vector<std::string> args;
    for (const ZipMember& member : members) {
      const std::string source = sources_ / ("in/" + member.name);
      WriteFile(source, member.data);
      args.push_back(member.name);
      args.push_back(source);
    }
    return args;
  }

  FsTest::TempDir sources_;
};

// The seed is fixed and the standard defines what mt19937 yields, so each run packs the same
// bytes. Random data hardly deflates, which keeps the compressed member about as long as its
// source.
std::string RandomBytes(std::size_t size) {
  std::mt19937 generator(11);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = char(generator() & 0xFF);
  return bytes;
}

TEST_F(PakWriterTest, PackagesLoadWithTheChecksumOfTheirMembers) {
  // Larger than the tool's read chunk, an empty member, and letter case kept.
  const std::vector<ZipMember> members = {{"default.cfg", "set sv_hostname \"Arena\"\n"},
                                          {"maps/arena.bsp", RandomBytes(150000)},
                                          {"Scripts/Empty.txt", ""}};
  std::vector<std::string> args = Sources(members);
  args.insert(args.begin(), HomePak("arena_1.0.cvk"));
  const ToolResult result = Run(args);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_FALSE(std::filesystem::exists(HomePak("arena_1.0.cvk.tmp")));

  // The package was written by another process, so the index is refreshed before the lookup.
  FS::RefreshPaks();
  const FS::PakInfo* pak = FS::FindPak("arena");
  ASSERT_NE(pak, nullptr);
  EXPECT_EQ(pak->type, FS::PakType::PAK_ZIP);
  std::error_code err;
  // The expected checksum is computed from the member list in memory, not taken from the package
  // under test.
  PakPath::LoadPak(*pak, FsTest::PakChecksum(members), "", true, err);
  ASSERT_FALSE(err) << err.message();
  // The loop below would notice a lost member but not an extra one; the count covers that.
  EXPECT_EQ(PakPath::GetFileMap().size(), members.size());
  for (const ZipMember& member : members) {
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 150000 random bytes.
    EXPECT_TRUE(PakPath::ReadFile(member.name) == member.data) << member.name;
  }

  // The same inputs give the same bytes, whatever the files' dates.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    // With the output at index 0, names sit at odd indexes and their files one further on. Thirty
    // hours changes both the day and the time of day, far beyond the two-second steps of a zip
    // date, so a date copied from disk would show in the bytes.
    std::filesystem::last_write_time(
        args[i + 1], std::filesystem::file_time_type::clock::now() - std::chrono::hours(30));
  }
  // Only the directory differs, because the file name must remain a valid versioned one and the
  // first package is still needed for the comparison.
  args[0] = sources_ / "again/arena_1.0.cvk";
  std::filesystem::create_directories(sources_ / "again");
  ASSERT_EQ(Run(args).status, 0);
  EXPECT_TRUE(ReadDiskFile(args[0]) == ReadDiskFile(HomePak("arena_1.0.cvk")));
}

TEST_F(PakWriterTest, RefusesWhatTheEngineWouldNotLoadAsWritten) {
  const std::string file = sources_ / "file.txt";
  // This source is a readable regular file, so in the cases about names the name is the only
  // ground for refusal.
  WriteFile(file, "text");
  std::filesystem::create_directories(sources_ / "folder");
  struct Case {
    std::string output;
    std::vector<std::string> members;
    int status;
    std::string error;
  };
  const std::string notPakName = "not a package file name of the form name_version.cvk";
  // Status 1 comes from a PakError, status 2 from the argument check in main: the last case has a
  // member without a file, which makes argc 3. The folder case puts a good member first, so the
  // refusal concerns a later one.
  const Case cases[] = {
      {"arena.cvk", {"a.txt", file}, 1, notPakName},
      {"arena_1.0_0000abcd.cvk", {"a.txt", file}, 1, notPakName},
      {"arena_1.0.zip", {"a.txt", file}, 1, notPakName},
      {"arena.pk3", {"a.txt", file}, 1, notPakName},
      {"arena_1.0.cvk", {"../a.txt", file}, 1, "invalid member name '../a.txt'"},
      {"arena_1.0.cvk", {"/a.txt", file}, 1, "invalid member name '/a.txt'"},
      {"arena_1.0.cvk", {"a//b.txt", file}, 1, "invalid member name 'a//b.txt'"},
      {"arena_1.0.cvk", {".hidden", file}, 1, "invalid member name '.hidden'"},
      {"arena_1.0.cvk", {"maps/", file}, 1, "invalid member name 'maps/'"},
      {"arena_1.0.cvk", {"", file}, 1, "invalid member name ''"},
      {"arena_1.0.cvk",
       {"Maps/A.txt", file, "maps/a.txt", file},
       1,
       "member 'maps/a.txt' is named twice"},
      {"arena_1.0.cvk", {"a.txt", sources_ / "missing.txt"}, 1, "cannot read"},
      {"arena_1.0.cvk", {"a.txt", file, "b.txt", sources_ / "folder"}, 1, "not a regular file"},
      {"arena_1.0.cvk", {"a.txt"}, 2, "usage: pakwriter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output + " " + (c.members.empty() ? "" : c.members[0]));
    std::vector<std::string> args = c.members;
    args.insert(args.begin(), HomePak(c.output));
    const ToolResult result = Run(args);
    EXPECT_EQ(result.status, c.status);
    // A substring is enough, since main puts the tool's name and the output path before the
    // message.
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    // Most cases share one output name, so a package left behind by one would also fail those
    // after it.
    EXPECT_FALSE(std::filesystem::exists(HomePak(c.output)));
    EXPECT_FALSE(std::filesystem::exists(HomePak(c.output + ".tmp")));
  }
}

TEST_F(PakWriterTest, AFailedRewriteKeepsTheOlderPackage) {
  const std::string pak = HomePak("arena_1.0.cvk");
  std::vector<std::string> args = Sources({{"a.txt", "first"}});
  args.insert(args.begin(), pak);
  ASSERT_EQ(Run(args).status, 0);
  const std::string before = ReadDiskFile(pak);

  // The good member stays first and the missing source comes second. The arguments are still
  // paired (argc is 6), so the run passes the usage check and fails in WritePak with status 1.
  args.push_back("b.txt");
  args.push_back(sources_ / "missing.txt");
  EXPECT_EQ(Run(args).status, 1);
  EXPECT_TRUE(ReadDiskFile(pak) == before);
  EXPECT_FALSE(std::filesystem::exists(pak + ".tmp"));
}

// What the build writes beside the executable: zip packages holding the files CMake names.
TEST_F(PakWriterTest, TheBuildsPackagesAreZips) {
  const std::string source = CORVEX_SOURCE_DIR;
  struct Case {
    std::string pak;
    std::string member;
    std::string file;
  };
  const Case cases[] = {
      {"testgame", "default.cfg", source + "/src/game/demo/testgame/default.cfg"},
      {"map-demo", "maps/demo.ent", source + "/src/game/demo/map-demo/demo.ent"},
      {"brindlemarch", "default.cfg", source + "/src/engine/basepak/default.cfg"},
  };
  // The build's package directory is passed as a search path so that FindPak can see what the
  // build wrote there.
  FS::Initialize(home_.Path(), lib_.Path(), {std::string(CORVEX_BINARY_DIR) + "/pkg"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pak);
    const FS::PakInfo* pak = FS::FindPak(c.pak);
    ASSERT_NE(pak, nullptr);
    EXPECT_EQ(pak->type, FS::PakType::PAK_ZIP) << pak->path;
    std::error_code err;
    // No expected checksum is at hand for these packages, so none is passed, and the test asks
    // only that loading recorded one.
    PakPath::LoadPak(*pak, std::nullopt, "", true, err);
    ASSERT_FALSE(err) << err.message();
    EXPECT_TRUE(PakPath::GetLoadedPaks().back().realChecksum.has_value());
    EXPECT_TRUE(PakPath::ReadFile(c.member) == ReadDiskFile(c.file));
    // Two of the packages hold a default.cfg. Without unloading, a later read could be answered
    // from the package of an earlier case.
    PakPath::UnloadAll();
  }
}

}  // namespace
