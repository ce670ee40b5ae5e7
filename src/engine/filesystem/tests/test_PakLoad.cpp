/*
 * Loads packages from zip archives and package directories and checks what that leaves in the file
 * map, the list of loaded packages, the open descriptors and the log. A test writes packages under
 * the home path, calls RefreshPaks so the index knows them, and then loads through the fixture's
 * Load or through LoadPak. Order matters: the first package to provide a file keeps it, and a
 * deleted-file list acts on packages loaded after it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

using FsTest::CountLogged;
using FsTest::Link;
using FsTest::Logged;
using FsTest::WriteFile;
using FsTest::WriteZip;
using FsTest::ZipMember;
namespace PakPath = FS::PakPath;

class PakLoad : public FsTest::FilesystemTest {
 protected:
  // Everything a load can leave behind.
  struct Snapshot {
    std::size_t loaded;
    std::size_t files;
    int descriptors;
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot Take() {
    return {PakPath::GetLoadedPaks().size(), PakPath::GetFileMap().size(),
            FsTest::OpenDescriptorCount()};
  }
};

TEST_F(PakLoad, MembersBecomeVisibleOnce) {
  std::vector<ZipMember> files = {{"Maps/Arena.bsp", "bsp"},
                                  {"scripts/x.cfg", "cfg", 0100644, true}};
  // The directory entry goes into the archive but not into files, because the expected checksum
  // further down covers the file members alone.
  std::vector<ZipMember> members = files;
  members.push_back({"maps/", ""});
  WriteZip(HomePak("arena_1.0.cvk"), members);
  FS::RefreshPaks();
  const FS::PakInfo& pak = *FS::FindPak("arena");

  PakPath::LoadPak(pak, std::nullopt, "", true);
  // Repeating an identical load has to do nothing, which the single log line and the single loaded
  // entry show.
  PakPath::LoadPak(pak, std::nullopt, "", true);
  EXPECT_EQ(CountLogged(capture_, "Loading pak '" + pak.path + "'..."), 1);
  EXPECT_TRUE(PakPath::FileExists("maps/arena.bsp"));
  EXPECT_TRUE(PakPath::FileExists("SCRIPTS/X.CFG"));
  EXPECT_FALSE(PakPath::FileExists("maps/"));
  EXPECT_EQ(PakPath::GetFileMap().size(), 2u);

  ASSERT_EQ(PakPath::GetLoadedPaks().size(), 1u);
  const FS::LoadedPakInfo& loaded = PakPath::GetLoadedPaks()[0];
  EXPECT_EQ(loaded.realChecksum, FsTest::PakChecksum(files));
  EXPECT_EQ(loaded.timestamp, FS::RawPath::Timestamp(pak.path));
  EXPECT_GE(loaded.fd.Get(), 0);
  EXPECT_EQ(PakPath::LocateFile("Maps/Arena.bsp"), &loaded);
}

// One package can be loaded again with another path prefix and then gets a second entry in the
// loaded list.
TEST_F(PakLoad, PathPrefixes) {
  WriteZip(HomePak("arena_1.cvk"),
           {{"maps/arena/a.bsp", "a"}, {"maps/b.bsp", "b"}, {"scripts/c.cfg", "c"}});
  FS::RefreshPaks();
  const FS::PakInfo& pak = *FS::FindPak("arena");
  PakPath::LoadPak(pak, std::nullopt, "maps/", true);
  EXPECT_TRUE(PakPath::FileExists("maps/b.bsp"));
  EXPECT_FALSE(PakPath::FileExists("scripts/c.cfg"));

  // The earlier load of maps/ already covers this prefix, so the call is skipped. The empty prefix
  // below is wider, so it loads the package again and adds what was left out.
  PakPath::LoadPak(pak, std::nullopt, "maps/arena/", true);
  EXPECT_EQ(CountLogged(capture_, "Loading pak"), 1);
  PakPath::LoadPak(pak, std::nullopt, "", true);
  EXPECT_EQ(CountLogged(capture_, "Loading pak"), 2);
  EXPECT_TRUE(PakPath::FileExists("scripts/c.cfg"));
  EXPECT_EQ(PakPath::GetLoadedPaks().size(), 2u);
  EXPECT_EQ(PakPath::LocateFile("maps/b.bsp"), &PakPath::GetLoadedPaks()[0]);
  EXPECT_EQ(PakPath::LocateFile("scripts/c.cfg"), &PakPath::GetLoadedPaks()[1]);
}

// Package a asks for b in version 1, although version 2 exists, and b asks for a again. By then a
// must count as loaded, or the two would load each other without end.
TEST_F(PakLoad, DependenciesLoadAfterAndCyclesEnd) {
  WriteZip(HomePak("a_1.cvk"), {{"scripts/x.cfg", "from a"}, {"DEPS", "b 1\n"}});
  WriteZip(HomePak("b_1.cvk"), {{"scripts/x.cfg", "from b"}, {"b.txt", "b"}, {"DEPS", "a"}});
  WriteZip(HomePak("b_2.cvk"), {{"b2.txt", "b2"}});
  FS::RefreshPaks();
  std::error_code err;
  Load("a", err);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(PakPath::ReadFile("scripts/x.cfg"), "from a");
  EXPECT_TRUE(PakPath::FileExists("b.txt"));
  EXPECT_FALSE(PakPath::FileExists("b2.txt"));
  EXPECT_FALSE(PakPath::FileExists("DEPS"));
  EXPECT_EQ(PakPath::GetLoadedPaks().size(), 2u);
}

// The first dependency can be found and the second cannot, so the load of a fails after it has
// begun. Packages a and b and a's deleted-file list must all be gone afterwards.
TEST_F(PakLoad, FailedLoadLeavesNothingBehindAndFailsAgain) {
  WriteZip(HomePak("a_1.cvk"),
           {{"a.txt", "a"}, {"DELETED", "c hidden.txt\n"}, {"DEPS", "b\nmissing\n"}});
  WriteZip(HomePak("b_1.cvk"), {{"b.txt", "b"}});
  WriteZip(HomePak("c_1.cvk"), {{"hidden.txt", "c"}});
  FS::RefreshPaks();
  const Snapshot before = Take();

  // The second round matters: if a stayed in the loaded list, loading it again would be skipped
  // and reported as a success.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::error_code err;
    Load("a", err);
    EXPECT_EQ(err, FS::filesystem_error::missing_dependency) << attempt;
    EXPECT_EQ(Take(), before) << attempt;
  }
  EXPECT_EQ(CountLogged(capture_, "Loading pak '" + HomePak("a_1.cvk") + "'..."), 2);
  EXPECT_TRUE(
      Logged(capture_, "Could not find pak 'missing' required by '" + HomePak("a_1.cvk") + "'"));
  try {
    PakPath::LoadPak(*FS::FindPak("a"), std::nullopt, "", true);
    FAIL() << "no exception";
  } catch (const FS::filesystem_exception& failure) {
    EXPECT_STREQ(failure.what(), "Missing dependency [missing]");
  }
  EXPECT_EQ(Take(), before);

  // The failed load's deleted-file list is gone too.
  std::error_code err;
  Load("c", err);
  EXPECT_TRUE(PakPath::FileExists("hidden.txt"));
}

TEST_F(PakLoad, DeletedFilesHidePackagesLoadedLater) {
  WriteZip(HomePak("a_1.cvk"), {{"a.txt", "a"},
                                {"DELETED", "b scripts/old.cfg\nlonely\n\n  b  spaced name.cfg\n"},
                                {"DEPS", "b"}});
  WriteZip(HomePak("b_1.cvk"), {{"scripts/old.cfg", "old"}, {"scripts/new.cfg", "new"}});
  FS::RefreshPaks();
  std::error_code err;
  Load("a", err);
  ASSERT_FALSE(err) << err.message();
  EXPECT_FALSE(PakPath::FileExists("scripts/old.cfg"));
  EXPECT_TRUE(PakPath::FileExists("scripts/new.cfg"));
  EXPECT_TRUE(Logged(capture_, "Invalid deleted file list entry on line 2 in " +
                                   HomePak("a_1.cvk") + "/DELETED"));
  // In the last DELETED line the blanks before the package and between the two parts are dropped.
  // What follows is the file name, which may itself contain a space.
  EXPECT_TRUE(Logged(capture_, "Deleted file spaced name.cfg from b in " + HomePak("a_1.cvk")));
  EXPECT_TRUE(Logged(capture_, "Ignoring deleted file scripts/old.cfg from " + HomePak("b_1.cvk")));

  // Loaded before the list, the member stays.
  PakPath::ClearPaks();
  Load("b", err);
  Load("a", err);
  EXPECT_TRUE(PakPath::FileExists("scripts/old.cfg"));
}

TEST_F(PakLoad, MalformedDependencyLinesAreSkipped) {
  WriteZip(HomePak("a_1.cvk"), {{"a.txt", "a"}, {"DEPS", "\r\nb 1.0 extra\r\n"}});
  WriteZip(HomePak("b_1.0.cvk"), {{"b.txt", "b"}});
  FS::RefreshPaks();
  std::error_code err;
  Load("a", err);
  EXPECT_FALSE(err) << err.message();
  EXPECT_TRUE(Logged(
      capture_, "Invalid dependency entry on line 2 in " + HomePak("a_1.cvk") + "/DEPS"));
  EXPECT_FALSE(PakPath::FileExists("b.txt"));

  WriteZip(HomePak("c_1.cvk"), {{"DEPS", "b 2.0"}});
  FS::RefreshPaks();
  Load("c", err);
  EXPECT_EQ(err, FS::filesystem_error::missing_dependency);
  EXPECT_TRUE(Logged(capture_, "Could not find pak 'b' with version '2.0' required by '" +
                                   HomePak("c_1.cvk") + "'"));
}

TEST_F(PakLoad, Checksums) {
  std::vector<ZipMember> members = {{"a.txt", "a"}, Link("b.txt", "a.txt")};
  const std::uint32_t checksum = FsTest::PakChecksum(members);
  // Turning the link into a regular file changes the checksum, so the successful load at the end
  // also shows that the loader takes the link mode into account.
  std::vector<ZipMember> unflipped = members;
  unflipped[1].mode = FsTest::kRegularMode;
  ASSERT_NE(checksum, FsTest::PakChecksum(unflipped));

  // Flipping the lowest bit gives a value that is sure to differ from the real checksum, and the
  // file name carries it.
  std::string named = FS::MakePakName("arena", "1", checksum ^ 1);
  WriteZip(HomePak(named), members);
  FS::RefreshPaks();
  const FS::PakInfo& pak = *FS::FindPak("arena");
  const Snapshot before = Take();

  std::error_code err;
  PakPath::LoadPak(pak, checksum ^ 1, "", true, err);
  EXPECT_EQ(err, FS::filesystem_error::wrong_pak_checksum);
  EXPECT_EQ(Take(), before);
  try {
    PakPath::LoadPak(pak, checksum ^ 1, "", true);
    FAIL() << "no exception";
  } catch (const FS::filesystem_exception& failure) {
    EXPECT_EQ(std::string(failure.what()), "Pak checksum incorrect [" + pak.path + "]");
  }

  // The expected value is compared with the contents. It fits them here, so the differing value in
  // the file name merely causes a log message.
  PakPath::LoadPak(pak, checksum, "", true, err);
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(PakPath::GetLoadedPaks()[0].realChecksum, checksum);
  EXPECT_TRUE(Logged(capture_, "Pak checksum doesn't match filename: " + pak.path));
}

// Legacy packages skip the checksum comparison and the special files: a wrong checksum is
// accepted, the missing dependency is not an error, and DEPS and DELETED can be read like other
// members.
TEST_F(PakLoad, LegacyPackagesAreNeverChecked) {
  // Set this before the refresh, because the scan ignores .pk3 files while it is off and FindPak
  // would return null.
  FS::fs_legacypaks.Set(true);
  WriteZip(HomePak("old.pk3"), {{"a.txt", "a"}, {"DEPS", "missing"}, {"DELETED", "x y"}});
  FS::RefreshPaks();
  std::error_code err;
  PakPath::LoadPak(*FS::FindPak("old"), 12345u, "", true, err);
  EXPECT_FALSE(err) << err.message();
  EXPECT_TRUE(Logged(capture_, "Loading legacy pak '" + HomePak("old.pk3") + "'..."));
  EXPECT_TRUE(PakPath::FileExists("DEPS"));
  EXPECT_EQ(PakPath::ReadFile("DELETED"), "x y");
}

// An invalid member name is logged and the member left out, while the package itself still loads.
// Such members do not count towards the checksum either.
TEST_F(PakLoad, HostileMemberNamesAreRefused) {
  const char* hostile[] = {"../x", "a//b", "/etc/passwd", "a\\b", ".hidden", "a/./b", "a b"};
  std::vector<ZipMember> members;
  for (const char* name : hostile) members.push_back({name, "evil"});
  members.push_back({"ok.txt", "fine"});
  WriteZip(HomePak("evil_1.cvk"), members);
  FS::RefreshPaks();
  std::error_code err;
  Load("evil", err);
  ASSERT_FALSE(err) << err.message();
  for (const char* name : hostile) {
    EXPECT_TRUE(Logged(capture_, std::string("Invalid filename '") + name + "' in pak '" +
                                     HomePak("evil_1.cvk") + "'"))
        << name;
  }
  EXPECT_EQ(PakPath::GetFileMap().size(), 1u);
  EXPECT_EQ(PakPath::GetLoadedPaks()[0].realChecksum, FsTest::PakChecksum({{"ok.txt", "fine"}}));
}

TEST_F(PakLoad, BrokenZipsFailCleanly) {
  WriteZip(home_ / "good.zip", {{"a.txt", std::string(3000, 'a')}, {"b.txt", "b"}});
  const std::string good = FsTest::ReadDiskFile(home_ / "good.zip");
  std::string badCentralDirectory = good;
  std::size_t central = badCentralDirectory.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  badCentralDirectory[central + 2] = 9;
  std::string hugeEntryCount = good;
  std::size_t end = hugeEntryCount.rfind("PK\x05\x06");
  ASSERT_NE(end, std::string::npos);
  // In the zip end record, offsets 8 and 10 hold the low bytes of the two entry counts. Both go
  // from 2 to 255, so they agree with each other but not with the archive.
  hugeEntryCount[end + 8] = hugeEntryCount[end + 10] = '\xff';

  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"garbage", std::string(5000, 'x')},
      {"half", good.substr(0, good.size() / 2)},
      {"cut end record", good.substr(0, good.size() - 10)},
      {"bad central directory", badCentralDirectory},
      {"huge entry count", hugeEntryCount},
  };
  const Snapshot before = Take();
  for (const auto& [label, bytes] : cases) {
    std::string path = HomePak("broken_1.cvk");
    WriteFile(path, bytes);
    FS::RefreshPaks();
    std::error_code err;
    Load("broken", err);
    EXPECT_TRUE(err) << label;
    EXPECT_EQ(err.category(), FS::minizip_category()) << label << ": " << err.message();
    EXPECT_EQ(Take(), before) << label;
  }
}

TEST_F(PakLoad, DirectoryPackages) {
  WriteFile(HomePak("hud_1.cvkdir/ui/main.menu"), "menu");
  WriteFile(HomePak("hud_1.cvkdir/DEPS"), "arena\n");
  WriteFile(HomePak("hud_1.cvkdir/DELETED"), "arena old.txt\n");
  WriteFile(HomePak("hud_1.cvkdir/.secret"), "hidden");
  // The link leads back to the package's own root, so a walk that followed links without
  // remembering where it had been would not end.
  std::filesystem::create_directory_symlink(HomePak("hud_1.cvkdir"),
                                            HomePak("hud_1.cvkdir/ui/loop"));
  WriteZip(HomePak("arena_1.cvk"), {{"old.txt", "old"}, {"ui/main.menu", "arena menu"}});
  FS::RefreshPaks();
  std::error_code err;
  Load("hud", err);
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(Logged(capture_, "Loading pakdir '" + HomePak("hud_1.cvkdir/") + "'..."));
  EXPECT_EQ(PakPath::ReadFile("ui/main.menu"), "menu");
  EXPECT_FALSE(PakPath::FileExists("old.txt"));
  EXPECT_FALSE(PakPath::FileExists("DEPS"));
  EXPECT_FALSE(PakPath::FileExists(".secret"));
  EXPECT_EQ(PakPath::GetLoadedPaks().size(), 2u);
  const FS::LoadedPakInfo& hud = PakPath::GetLoadedPaks()[0];
  // A directory package has no archive to keep open or to sum up, hence no descriptor, no checksum
  // and a timestamp of 0.
  EXPECT_EQ(hud.fd.Get(), -1);
  EXPECT_FALSE(hud.realChecksum);
  EXPECT_EQ(hud.timestamp, 0);
}

}  // namespace
