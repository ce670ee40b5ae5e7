/*
 * Checks how package file names are parsed and built, how version texts are ordered, and how a
 * lookup chooses among the available packages. The lookup tests replace the global package list
 * with made-up entries and need no files on disk; an entry's path serves as a label that shows
 * which one was chosen. The fixture empties the list and the prefix setting after each test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakInfo.h"

namespace {

TEST(PakNames, Parse) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    const char* version;
    std::optional<std::uint32_t> checksum;
  };
  // A checksum needs exactly eight hex digits, so seven or nine make the whole name invalid
  // instead of becoming part of the version. Underscores in directory names do not split. Either
  // the name or the version may be empty in a .cvk, as in "_arena" and "foo_", but not both.
  const Case cases[] = {
      {"arena_1.0.cvk", true, "arena", "1.0", std::nullopt},
      {"arena_1.0_DEADBEEF.cvk", true, "arena", "1.0", 0xDEADBEEFu},
      {"arena_1.0_deadbeef.cvk", true, "arena", "1.0", 0xDEADBEEFu},
      {"arena_1.0_0000001f.cvk", true, "arena", "1.0", 0x1Fu},
      {"arena_1.0_deadbee.cvk", false, "", "", std::nullopt},
      {"arena_1.0_deadbeeg.cvk", false, "", "", std::nullopt},
      {"arena_1.0_deadbeef0.cvk", false, "", "", std::nullopt},
      {"arena_1.0.cvkdir/", true, "arena", "1.0", std::nullopt},
      {"arena.pk3dir/", true, "arena", "", std::nullopt},
      {"arena.pk3", true, "arena", "", std::nullopt},
      {"arena.cvk", false, "", "", std::nullopt},
      {"ARENA_1.0.CVK", false, "", "", std::nullopt},
      {"arena_1.0.zip", false, "", "", std::nullopt},
      {"maps/arena_2.cvk", true, "maps/arena", "2", std::nullopt},
      {"my_maps/arena_2.cvk", true, "my_maps/arena", "2", std::nullopt},
      {"maps/_arena_2.cvk", true, "maps/_arena", "2", std::nullopt},
      {"_arena.cvk", true, "", "arena", std::nullopt},
      {"foo_.cvk", true, "foo", "", std::nullopt},
      {"maps/.cvk", false, "", "", std::nullopt},
      {"maps/_.cvk", false, "", "", std::nullopt},
      {".cvk", false, "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<FS::ParsedPakName> parsed = FS::ParsePakName(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    // A refused name has no value, and reading its fields would be undefined behaviour.
    if (!parsed) continue;
    EXPECT_EQ(parsed->name, c.name) << c.text;
    EXPECT_EQ(parsed->version, c.version) << c.text;
    EXPECT_EQ(parsed->checksum, c.checksum) << c.text;
  }
}

// The checksum is padded to the eight digits the parser demands: 31 is 1f in hex and becomes
// 0000001f. An empty version selects the legacy .pk3 form, which has no version part.
TEST(PakNames, Make) {
  EXPECT_EQ(FS::MakePakName("arena", "1.0", 31u), "arena_1.0_0000001f.cvk");
  EXPECT_EQ(FS::MakePakName("arena", "1.0", std::nullopt), "arena_1.0.cvk");
  EXPECT_EQ(FS::MakePakName("arena", "", std::nullopt), "arena.pk3");
}

TEST(PakNames, VersionOrder) {
  // A tilde sorts before the end of the text, so a release candidate precedes its release. Runs of
  // digits compare as numbers, which puts 9 before 10 and makes 1.01 equal to 1.1 below.
  const char* ascending[] = {"1.0~rc1", "1.0", "1.0a", "1.0+b", "1.0.1", "1.1", "9", "10"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(FS::CompareVersions(ascending[i], ascending[i + 1]), 0)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(FS::CompareVersions(ascending[i + 1], ascending[i]), 0)
        << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(FS::CompareVersions("1.01", "1.1"), 0);
  EXPECT_EQ(FS::CompareVersions("", ""), 0);
  EXPECT_LT(FS::CompareVersions("", "0.1"), 0);
  EXPECT_LT(FS::CompareVersions("1~", "1"), 0);
  // Bytes have to compare as unsigned: as a signed char, 0x80 would be -128 and sort before 'z'.
  EXPECT_GT(FS::CompareVersions("1\x80", "1z"), 0);
}

FS::PakInfo Pak(const char* name, const char* version, std::optional<std::uint32_t> checksum,
                FS::PakType type, const char* path) {
  return {name, version, checksum, type, path};
}

constexpr FS::PakType ZIP = FS::PakType::PAK_ZIP;
constexpr FS::PakType DIR = FS::PakType::PAK_DIR;

class PakLookup : public ::testing::Test {
 protected:
  void TearDown() override {
    FS::SetAvailablePaks({});
    FS::fs_pakprefixes.Set("");
  }
  // A null result becomes a text, so a failed lookup shows up as a mismatch instead of a crash.
  static std::string PathOf(const FS::PakInfo* pak) { return pak ? pak->path : "none"; }
};

// The list is sorted by name and then by rising version. Within arena 1.0 the entries with a
// checksum come first, 9 before 5, then the directory, then the plain zips. FindPak takes the last
// arena entry, b/zip, so the position within equal versions decides the result.
TEST_F(PakLookup, OrderAndHighestVersion) {
  FS::SetAvailablePaks({
      Pak("arena", "1.0", std::nullopt, ZIP, "a/zip"),
      Pak("arena", "1.0~beta", std::nullopt, ZIP, "a/beta"),
      Pak("arena", "1.0", 5u, ZIP, "a/sum5"),
      Pak("arena", "1.0", std::nullopt, DIR, "a/dir"),
      Pak("arena", "1.0", 9u, ZIP, "a/sum9"),
      Pak("arena", "1.0", std::nullopt, ZIP, "b/zip"),
      Pak("arena2", "0.1", std::nullopt, ZIP, "arena2"),
      Pak("aren", "7", std::nullopt, ZIP, "aren"),
  });
  std::vector<std::string> order;
  for (const FS::PakInfo& pak : FS::GetAvailablePaks()) order.push_back(pak.path);
  EXPECT_EQ(order, (std::vector<std::string>{"aren", "a/beta", "a/sum9", "a/sum5", "a/dir", "a/zip",
                                             "b/zip", "arena2"}));

  EXPECT_EQ(PathOf(FS::FindPak("arena")), "b/zip");
  EXPECT_EQ(PathOf(FS::FindPakVersionInList("arena", "1.0~beta")), "a/beta");
  EXPECT_EQ(PathOf(FS::FindPakVersionInList("arena", "2")), "none");
  EXPECT_EQ(PathOf(FS::FindPak("are")), "none");

  EXPECT_EQ(PathOf(FS::FindPakWithChecksum("arena", "1.0", 5u)), "a/sum5");
  EXPECT_EQ(PathOf(FS::FindPakWithChecksum("arena", "1.0", 9u)), "a/sum9");
  // No zip carries checksum 7: the one without a checksum is checked when it loads.
  EXPECT_EQ(PathOf(FS::FindPakWithChecksum("arena", "1.0", 7u)), "b/zip");
  EXPECT_EQ(PathOf(FS::FindPakWithChecksum("arena", "1.0~beta", 7u)), "a/beta");
  EXPECT_EQ(PathOf(FS::FindPakWithChecksum("arena", "3", 7u)), "none");
}

// A directory carries no checksum that could be compared later, so it does not serve as the
// fallback that a plain zip does.
TEST_F(PakLookup, ChecksumLookupNeverPicksADirectory) {
  FS::SetAvailablePaks({Pak("arena", "1.0", std::nullopt, DIR, "dir")});
  EXPECT_EQ(PathOf(FS::FindPakWithChecksum("arena", "1.0", 1u)), "none");
  EXPECT_EQ(PathOf(FS::FindPakWithVersion("arena", "1.0")), "dir");
}

// The two versions compare as equal, but a lookup also needs the same text as the entry it arrives
// at, here the later one.
TEST_F(PakLookup, EqualVersionsWithDifferentTexts) {
  FS::SetAvailablePaks({Pak("arena", "1.1", std::nullopt, ZIP, "one-one"),
                        Pak("arena", "1.01", std::nullopt, ZIP, "one-oh-one")});
  EXPECT_EQ(PathOf(FS::FindPakVersionInList("arena", "1.01")), "one-oh-one");
  EXPECT_EQ(PathOf(FS::FindPakVersionInList("arena", "1.1")), "none");
}

// Prefixes are tried in the order given, and a match there beats a higher version under the bare
// name. A slash after the prefix is optional.
TEST_F(PakLookup, PrefixesComeBeforeTheBareName) {
  FS::SetAvailablePaks({Pak("maps/arena", "1", std::nullopt, ZIP, "maps"),
                        Pak("arena", "2", std::nullopt, ZIP, "bare"),
                        Pak("extra/arena", "1", std::nullopt, ZIP, "extra")});
  EXPECT_EQ(PathOf(FS::FindPak("arena")), "bare");
  FS::fs_pakprefixes.Set("maps");
  EXPECT_EQ(PathOf(FS::FindPak("arena")), "maps");
  FS::fs_pakprefixes.Set("\"extra/\" maps");
  EXPECT_EQ(PathOf(FS::FindPak("arena")), "extra");
  EXPECT_EQ(PathOf(FS::FindPakWithVersion("arena", "2")), "bare");
  EXPECT_EQ(PathOf(FS::FindPakWithVersion("arena", "1")), "extra");
}

// No list is set here; the test relies on TearDown having emptied it after earlier ones.
TEST_F(PakLookup, EmptyListFindsNothing) {
  EXPECT_EQ(FS::FindPak("arena"), nullptr);
  EXPECT_EQ(FS::FindPakInList(""), nullptr);
  EXPECT_EQ(FS::FindPakWithVersion("arena", "1"), nullptr);
  EXPECT_EQ(FS::FindPakWithChecksum("arena", "1", 3u), nullptr);
  EXPECT_EQ(FS::FindPakWithChecksum("arena", "", std::nullopt), nullptr);
}

}  // namespace
