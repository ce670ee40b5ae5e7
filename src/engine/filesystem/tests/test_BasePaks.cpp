/*
 * Runs the loading of base, extra and server-listed packages against real zip files and
 * directories in a temporary home path. A test writes its packages and refreshes the index, sets
 * the cvars, calls FS_LoadBasePak or FS_LoadServerPaks, then compares the loaded paths, the
 * recorded missing packages and the captured log with what it expects. Loaded packages, the index
 * and the cvars are process-wide, so tests unload between loads and the fixture restores the cvars
 * afterwards. Failures that end the program run as death tests; those that only drop are caught
 * and their message compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/Format.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace FS {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MissingPak. std::hex sticks to the stream, hence the std::dec after the checksum.
void PrintTo(const MissingPak& pak, std::ostream* out) {
  *out << "{" << pak.name << ", " << pak.version << ", " << std::hex << pak.checksum << std::dec
       << "}";
}

}  // namespace FS

namespace {

using TestSupport::DropMessage;
using FsTest::Logged;
using FsTest::WriteZip;
using FsTest::ZipMember;
using Strings = std::vector<std::string>;
namespace PakPath = FS::PakPath;

class BasePaks : public FsTest::FilesystemTest {
 protected:
  void TearDown() override {
    // The base class's SetUp and TearDown don't touch these three cvars; left as set, they would
    // leak into the next test.
    FS::fs_basepak.Set(FS::kDefaultBasePak);
    FS::fs_extrapaks.Set("");
    FS::allowRemotePakDir.Set(false);
    FilesystemTest::TearDown();
  }

  // Writes a zip package into the home path's "pkg/" and returns its members' checksum.
  std::uint32_t AddPak(const std::string& fileName, const std::vector<ZipMember>& members) {
    WriteZip(HomePak(fileName), members);
    // Packages are looked up in the index, so one just written can't be found until it is rebuilt.
    FS::RefreshPaks();
    return FsTest::PakChecksum(members);
  }

  static Strings LoadedPaths() {
    Strings paths;
    for (const FS::LoadedPakInfo& pak : PakPath::GetLoadedPaks()) paths.push_back(pak.path);
    return paths;
  }

  static std::string Member(const std::string& name) {
    std::error_code err;
    return PakPath::ReadFile(name, err);
  }
};

TEST_F(BasePaks, ExtraPaksLoadFirstAndOverrideTheBase) {
  // Both this package and hud hold scripts/x.cfg, so the content read back tells which of them
  // won: the one loaded first.
  AddPak("brindlemarch_1.0.cvk", {{"scripts/x.cfg", "base"}, {"base.txt", "b"}});
  AddPak("hud_1.cvk", {{"scripts/x.cfg", "hud"}});
  AddPak("extra_1.cvk", {{"extra.txt", "e"}});
  // One name is bare and one quoted: the list is split into tokens and the quotes are not part of
  // the name.
  FS::fs_extrapaks.Set("hud \"extra\"");
  FS_LoadBasePak();
  EXPECT_EQ(LoadedPaths(), (Strings{HomePak("hud_1.cvk"), HomePak("extra_1.cvk"),
                                    HomePak("brindlemarch_1.0.cvk")}));
  EXPECT_EQ(Member("scripts/x.cfg"), "hud");
  EXPECT_EQ(Member("base.txt"), "b");
}

TEST_F(BasePaks, FallsBackToTheDefaultBasePak) {
  AddPak("brindlemarch_1.0.cvk", {{"base.txt", "b"}});
  // This one is in the index but can't load, as its dependency doesn't exist. With "nosuch", which
  // isn't found at all, the loop covers both ways to reach the fallback.
  AddPak("broken_1.cvk", {{"DEPS", "missing"}});
  for (const char* basePak : {"nosuch", "broken"}) {
    SCOPED_TRACE(basePak);
    PakPath::UnloadAll();
    FS::fs_basepak.Set(basePak);
    FS_LoadBasePak();
    // Only the default is loaded: the failed attempt at broken left nothing in the list.
    EXPECT_EQ(LoadedPaths(), Strings{HomePak("brindlemarch_1.0.cvk")});
    EXPECT_TRUE(Logged(capture_, Str::Format("Could not load base pak '%s', falling back to "
                                             "default: 'brindlemarch'",
                                             basePak)));
  }
  EXPECT_TRUE(Logged(capture_, "Pak not found: 'nosuch'"));
  EXPECT_TRUE(Logged(capture_, "Failed to load pak 'broken': Missing dependency [missing]"));
}

TEST_F(BasePaks, WithoutABasePakTheProgramEnds) {
  // EXPECT_EXIT runs its statement in a child process, so the exit doesn't end the test and loads
  // made there don't reach the parent. The cvars and packages set between the three checks do
  // carry on to the next.
  EXPECT_EXIT(FS_LoadBasePak(), ::testing::ExitedWithCode(1),
              "Could not load default base pak 'brindlemarch'");
  FS::fs_basepak.Set("nosuch");
  EXPECT_EXIT(FS_LoadBasePak(), ::testing::ExitedWithCode(1),
              "Could not load default base pak 'brindlemarch'");
  AddPak("brindlemarch_1.0.cvk", {{"base.txt", "b"}});
  FS::fs_extrapaks.Set("hud");
  // The default base exists by now, so the extra package is the only thing left that has to end
  // the program.
  EXPECT_EXIT(FS_LoadBasePak(), ::testing::ExitedWithCode(1), "Could not load extra pak 'hud'");
}

TEST_F(BasePaks, ServerPaksArePinnedAndMissingOnesRecorded) {
  std::uint32_t hud = AddPak("hud_1.cvk", {{"hud.txt", "h"}});
  std::uint32_t arena = AddPak("arena_1.0.cvk", {{"maps/arena.bsp", "local"}});
  AddPak("extra_1.cvk", {{"extra.txt", "e"}});
  std::uint32_t city = AddPak("maps/city_2.cvk", {{"DEPS", "extra"}, {"maps/city.bsp", "c"}});
  // The list below names arena with this made-up checksum; were it the real one, arena would load
  // and the mismatch would go untested.
  ASSERT_NE(arena, 0x0000abcdu);

  // Five references: arena exists with another checksum, missing_3 doesn't exist, hud and
  // maps/city match, and gone.pk3 carries neither version nor checksum. The double space must not
  // yield an empty reference.
  std::string list =
      Str::Format("arena_1.0_0000abcd.cvk  missing_3_12345678.cvk %s %s gone.pk3",
                  FS::MakePakName("hud", "1", hud), FS::MakePakName("maps/city", "2", city));
  EXPECT_FALSE(FS_LoadServerPaks(list, false));
  // In list order. A reference without version and checksum is recorded with an empty version and
  // 0.
  const std::vector<FS::MissingPak> expected = {
      {"arena", "1.0", 0x0000abcd}, {"missing", "3", 0x12345678}, {"gone", "", 0}};
  EXPECT_EQ(FS::GetMissingPaks(), expected);
  EXPECT_TRUE(Logged(capture_, "Pak checksum incorrect [" + HomePak("arena_1.0.cvk") + "]"));
  // The listed packages only: the server names dependencies itself.
  EXPECT_EQ(LoadedPaths(), (Strings{HomePak("hud_1.cvk"), HomePak("maps/city_2.cvk")}));
  EXPECT_FALSE(PakPath::FileExists("maps/arena.bsp"));

  // The right checksum loads the same file; a new list starts a new missing list.
  PakPath::ClearPaks();
  EXPECT_TRUE(FS_LoadServerPaks(FS::MakePakName("arena", "1.0", arena), false));
  EXPECT_TRUE(FS::GetMissingPaks().empty());
  EXPECT_TRUE(PakPath::FileExists("maps/arena.bsp"));
}

TEST_F(BasePaks, LegacyServerPaks) {
  WriteZip(HomePak("old.pk3"), {{"old.txt", "o"}});
  FS::fs_legacypaks.Set(true);
  // The refresh follows the cvar, so the index is built with legacy packages switched on.
  FS::RefreshPaks();
  EXPECT_TRUE(FS_LoadServerPaks("old.pk3", false));
  EXPECT_TRUE(PakPath::FileExists("old.txt"));
}

TEST_F(BasePaks, MalformedOrHostileReferencesDrop) {
  // Each breaks the form differently: no version, a checksum of seven digits, a step up with "..",
  // an absolute path, an empty path component, a space, a leading dot.
  for (const char* reference : {"arena.cvk", "arena_1.0_deadbee.cvk", "../arena_1.0_0000abcd.cvk",
                                "/tmp/arena_1.0_0000abcd.cvk", "maps//arena_1_0000abcd.cvk",
                                "my pak_1_0000abcd.cvk", ".hidden_1_0000abcd.cvk"}) {
    SCOPED_TRACE(reference);
    // The quotes keep "my pak_1_0000abcd.cvk" one token in spite of its space.
    std::string list = std::string("first_1_00000001.cvk \"") + reference + "\"";
    EXPECT_EQ(DropMessage([&] { FS_LoadServerPaks(list, false); }),
              std::string("Invalid pak reference from server: ") + reference);
    // What came before stays recorded; the bad reference never enters the list.
    EXPECT_EQ(FS::GetMissingPaks(), (std::vector<FS::MissingPak>{{"first", "1", 1}}));
  }
}

TEST_F(BasePaks, DirectoryPaksFromServers) {
  std::filesystem::create_directories(HomePak("arena_1.0.cvkdir/maps"));
  FsTest::WriteFile(HomePak("arena_1.0.cvkdir/maps/arena.bsp"), "dir");
  FsTest::WriteFile(HomePak("broken_3.cvk"), "not a zip");
  // Added last, since its refresh also brings the directory and the broken file into the index.
  AddPak("hud_1.cvk", {{"hud.txt", "h"}});

  // The reference has no checksum, which is how a directory package is named. With false as second
  // argument, meaning no demo, it is refused before anything loads.
  EXPECT_EQ(DropMessage([] { FS_LoadServerPaks("arena_1.0.cvk", false); }),
            "The server is configured to load game data from a directory which makes it "
            "incompatible with remote clients.");
  EXPECT_TRUE(PakPath::GetLoadedPaks().empty());

  // Demos may use them, and load the extra packages after the server's.
  FS::fs_extrapaks.Set("hud");
  EXPECT_TRUE(FS_LoadServerPaks("arena_1.0.cvk", true));
  EXPECT_EQ(LoadedPaths(), (Strings{HomePak("arena_1.0.cvkdir/"), HomePak("hud_1.cvk")}));
  EXPECT_EQ(Member("maps/arena.bsp"), "dir");

  PakPath::ClearPaks();
  FS::fs_extrapaks.Set("");
  FS::allowRemotePakDir.Set(true);
  EXPECT_TRUE(FS_LoadServerPaks("arena_1.0.cvk", false));
  // A reference with a version but no checksum drops when it isn't found, whereas
  // missing_1_00000001.cvk is recorded as missing and the call returns false.
  EXPECT_EQ(DropMessage([] { FS_LoadServerPaks("arena_2.0.cvk", false); }),
            "Pak arena version 2.0 not found");
  EXPECT_EQ(DropMessage([] { FS_LoadServerPaks("broken_3.cvk", false); }),
            "Failed to load pak broken version 3: Bad zip file");
}

TEST_F(BasePaks, EmptyServerList) {
  AddPak("hud_1.cvk", {{"hud.txt", "h"}});
  // Leaves an entry in the missing list, so that the check after the empty list shows it was
  // cleared.
  EXPECT_FALSE(FS_LoadServerPaks("missing_1_00000001.cvk", false));
  EXPECT_TRUE(FS_LoadServerPaks("", false));
  EXPECT_TRUE(FS::GetMissingPaks().empty());
  EXPECT_TRUE(PakPath::GetLoadedPaks().empty());

  FS::fs_extrapaks.Set("hud");
  // An empty list still loads the extra packages for a demo, and an extra package that can't be
  // found ends the program here too.
  EXPECT_TRUE(FS_LoadServerPaks("", true));
  EXPECT_EQ(LoadedPaths(), Strings{HomePak("hud_1.cvk")});
  FS::fs_extrapaks.Set("nosuch");
  EXPECT_EXIT(FS_LoadServerPaks("", true), ::testing::ExitedWithCode(1),
              "Could not load extra pak 'nosuch'");
}

}  // namespace
