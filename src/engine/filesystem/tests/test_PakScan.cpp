/*
 * Checks which search paths are accepted at startup and which packages a scan finds under them.
 * The tests put files, directories and links under the home and lib paths, call RefreshPaks and
 * compare the resulting index, which is separate from the set of loaded packages. New files on
 * disk stay unknown until the next refresh or ClearPaks.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

using FsTest::Logged;
using FsTest::WriteFile;
using FsTest::WriteZip;

class PakScan : public FsTest::FilesystemTest {
 protected:
  std::vector<std::string> AvailableNames() {
    std::vector<std::string> names;
    for (const FS::PakInfo& pak : FS::GetAvailablePaks()) {
      // Legacy packages have no version, so they appear under their bare name.
      names.push_back(pak.name + (pak.version.empty() ? "" : "_" + pak.version));
    }
    return names;
  }
};

// The two spellings of data/pkg end up as one entry, and paths that do not exist are dropped. The
// first missing path passes without a message while the last is reported. Having no path left at
// all is logged but does not end the program.
TEST_F(PakScan, SearchPathsAreCanonicalAndDeduplicated) {
  FsTest::TempDir data;
  std::filesystem::create_directories(data / "pkg");
  capture_.Clear();
  FS::Initialize(home_.Path(), lib_.Path(),
                 {lib_ / "missing-first", data / "pkg", data / "pkg/", data / "missing-second"});
  EXPECT_EQ(FS::GetSearchPaths(), std::vector<std::string>{data / "pkg"});
  EXPECT_EQ(FS::GetHomePath(), home_.Path());
  EXPECT_TRUE(std::filesystem::is_directory(home_ / "pkg"));
  EXPECT_FALSE(Logged(capture_, "missing-first"));
  EXPECT_TRUE(Logged(capture_,
                     "Ignoring path " + (data / "missing-second") + ": No such file or directory"));
  EXPECT_TRUE(Logged(capture_, "Pak search path: " + (data / "pkg")));

  capture_.Clear();
  FS::Initialize(home_.Path(), lib_.Path(), {});
  EXPECT_TRUE(Logged(capture_, "No pak search paths found"));
}

// Each call runs in a child process, so its exit does not end the test run. The home path here
// passes through a regular file, which makes creating it fail.
TEST_F(PakScan, UnusableHomePathIsFatal) {
  WriteFile(home_ / "file", "");
  EXPECT_EXIT(FS::Initialize(home_ / "file/home", lib_.Path(), {}), ::testing::ExitedWithCode(1),
              "Could not create homepath: Not a directory");
  EXPECT_EXIT(FS::Initialize(home_.Path(), lib_ / "missing", {}), ::testing::ExitedWithCode(1),
              "Invalid libpath: No such file or directory");
}

TEST_F(PakScan, FindsPackagesByFileName) {
  WriteZip(HomePak("arena_1.0.cvk"), {{"a.txt", "a"}});
  WriteZip(HomePak("maps/city_2.cvk"), {{"c.txt", "c"}});
  WriteFile(HomePak("readme.txt"), "");
  WriteZip(HomePak("old.pk3"), {{"o.txt", "o"}});
  std::filesystem::create_directories(HomePak("hud_3.cvkdir"));
  // A package directory cannot carry a checksum in its name, so this counts as invalid.
  std::filesystem::create_directories(HomePak("bad_1_0000abcd.cvkdir"));
  // While legacy packages are off this is an ordinary directory, and the scan goes into it and
  // finds inner_1. Once they are on, the directory is itself a package and inner_1 is no longer
  // listed.
  WriteZip(HomePak("legacy.pk3dir/inner_1.cvk"), {{"i", "i"}});
  WriteZip(HomePak(".hidden_1.cvk"), {{"h", "h"}});
  WriteZip(HomePak("my pak_1.cvk"), {{"m", "m"}});
  WriteZip(HomePak("noversion.cvk"), {{"n", "n"}});
  capture_.Clear();
  FS::RefreshPaks();

  EXPECT_EQ(AvailableNames(), (std::vector<std::string>{"arena_1.0", "hud_3",
                                                        "legacy.pk3dir/inner_1", "maps/city_2"}));
  EXPECT_TRUE(Logged(capture_, "Ignoring file: readme.txt"));
  EXPECT_TRUE(Logged(capture_, "Ignoring file: old.pk3"));
  EXPECT_TRUE(Logged(capture_, "Invalid pak name: '" + HomePak("bad_1_0000abcd.cvkdir/") + "'"));
  EXPECT_TRUE(Logged(capture_, "Invalid pak name: '" + HomePak("noversion.cvk") + "'"));
  EXPECT_TRUE(Logged(capture_, "Found pakdir: '" + HomePak("hud_3.cvkdir/") + "'..."));
  EXPECT_FALSE(Logged(capture_, "hidden"));
  EXPECT_FALSE(Logged(capture_, "my pak"));

  FS::fs_legacypaks.Set(true);
  FS::RefreshPaks();
  EXPECT_EQ(AvailableNames(),
            (std::vector<std::string>{"arena_1.0", "hud_3", "legacy", "maps/city_2", "old"}));
  EXPECT_EQ(FS::FindPak("old")->type, FS::PakType::PAK_ZIP);
  EXPECT_EQ(FS::FindPak("legacy")->type, FS::PakType::PAK_DIR);
  EXPECT_EQ(FS::FindPak("maps/city")->path, HomePak("maps/city_2.cvk"));
}

// Both copies of version 1.0 stay in the index, and the lookup picks the one from the home path.
// The older version in the lib path plays no part.
TEST_F(PakScan, LaterSearchPathWinsBetweenIdenticalPackages) {
  WriteZip(LibPak("arena_1.0.cvk"), {{"a.txt", "lib"}});
  WriteZip(HomePak("arena_1.0.cvk"), {{"a.txt", "home"}});
  WriteZip(LibPak("arena_0.9.cvk"), {{"a.txt", "old"}});
  FS::RefreshPaks();
  ASSERT_EQ(FS::GetAvailablePaks().size(), 3u);
  EXPECT_EQ(FS::FindPak("arena")->path, HomePak("arena_1.0.cvk"));

  std::error_code err;
  Load("arena", err);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(FS::PakPath::ReadFile("a.txt"), "home");
}

TEST_F(PakScan, ClearPaksSeesNewPackagesAndUnloads) {
  WriteZip(HomePak("arena_1.cvk"), {{"a.txt", "a"}});
  FS::RefreshPaks();
  std::error_code err;
  Load("arena", err);
  ASSERT_TRUE(FS::PakPath::FileExists("a.txt"));

  WriteZip(HomePak("later_1.cvk"), {{"b.txt", "b"}});
  // Writing the file does not update the index. ClearPaks scans again and also unloads everything,
  // so a.txt disappears as later becomes visible.
  EXPECT_EQ(FS::FindPak("later"), nullptr);
  FS::PakPath::ClearPaks();
  EXPECT_NE(FS::FindPak("later"), nullptr);
  EXPECT_FALSE(FS::PakPath::FileExists("a.txt"));
  EXPECT_TRUE(FS::PakPath::GetLoadedPaks().empty());
}

TEST_F(PakScan, DirectoryLinkLoopsEnd) {
  WriteZip(HomePak("deep/arena_1.cvk"), {{"a.txt", "a"}});
  std::filesystem::create_directory_symlink(HomePak(""), HomePak("deep/back"));
  // This target is relative to deep, so both links lead back to a directory that contains them.
  // The scan must end and list the package once, not again under deep/back or deep/up.
  std::filesystem::create_directory_symlink("..", HomePak("deep/up"));
  FS::RefreshPaks();
  EXPECT_EQ(AvailableNames(), std::vector<std::string>{"deep/arena_1"});
}

}  // namespace
