/*
 * Reads, lists and copies files out of loaded packages and checks the contents, the error codes
 * and the log messages. Each test builds its packages, loads them and then asks by path, so a call
 * first finds the package that provides the path and then reads the zip member or the file on
 * disk. Symbolic links are followed when reading but not when copying.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

using FsTest::Link;
using FsTest::Logged;
using FsTest::WriteFile;
using FsTest::WriteZip;
using FsTest::ZipMember;
namespace PakPath = FS::PakPath;

class PakRead : public FsTest::FilesystemTest {
 protected:
  void LoadZip(const std::string& name, const std::vector<ZipMember>& members) {
    WriteZip(HomePak(name + "_1.cvk"), members);
    FS::RefreshPaks();
    std::error_code err;
    Load(name, err);
    // A failed ASSERT leaves this helper alone and not the calling test, which then goes on
    // without the package.
    ASSERT_FALSE(err) << err.message();
  }
  static std::vector<std::string> Sorted(PakPath::DirectoryRange range) {
    std::vector<std::string> names;
    for (const std::string& name : range) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PakRead, ReadsMembersWhateverTheCase) {
  std::string big(200000, '\0');
  // The pattern repeats after 251 bytes, which does not divide the usual power-of-two buffer
  // sizes, so a repeated or misplaced block would change the result.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i % 251);
  LoadZip("arena",
          {{"scripts/main.cfg", "exec x"}, {"big.bin", big, 0100644, true}, {"empty", ""}});
  EXPECT_EQ(PakPath::ReadFile("Scripts/Main.cfg"), "exec x");
  EXPECT_EQ(PakPath::ReadFile("BIG.BIN"), big);
  std::error_code err;
  EXPECT_EQ(PakPath::ReadFile("empty", err), "");
  EXPECT_FALSE(err);

  // A missing file also reads as an empty string; the error code is what tells it from an empty
  // one.
  EXPECT_EQ(PakPath::ReadFile("missing.cfg", err), "");
  EXPECT_EQ(err, FS::filesystem_error::no_such_file);
  try {
    PakPath::ReadFile("missing.cfg");
    FAIL() << "no exception";
  } catch (const FS::filesystem_exception& failure) {
    EXPECT_STREQ(failure.what(), "No such file [missing.cfg]");
  }
}

TEST_F(PakRead, FirstLoadedProviderWins) {
  LoadZip("first", {{"shared.txt", "first"}});
  LoadZip("second", {{"SHARED.TXT", "second"}, {"own.txt", "own"}});
  EXPECT_EQ(PakPath::ReadFile("shared.txt"), "first");
  EXPECT_EQ(PakPath::LocateFile("shared.txt")->name, "first");
  EXPECT_EQ(PakPath::LocateFile("own.txt")->name, "second");
  EXPECT_EQ(PakPath::LocateFile("none.txt"), nullptr);
}

// The package loads without error although its members are damaged, so the damage comes to light
// when a member is read. The first has a wrong CRC, the second claims 50 bytes but holds 5, and
// the third claims two billion.
TEST_F(PakRead, CorruptMembersAreErrors) {
  LoadZip("bad", {{"crc.txt", "payload", FsTest::kRegularMode, false, 0x12345678u},
                  {"short.txt", "12345", FsTest::kRegularMode, false, std::nullopt, 50},
                  {"huge.txt", "x", FsTest::kRegularMode, false, std::nullopt, 2000000000}});
  struct Case {
    const char* name;
    std::error_code expected;
  };
  const Case cases[] = {
      {"crc.txt", {-105, FS::minizip_category()}},
      {"short.txt", {-103, FS::minizip_category()}},
      {"huge.txt", std::make_error_code(std::errc::file_too_large)},
  };
  for (const Case& c : cases) {
    std::error_code err;
    EXPECT_EQ(PakPath::ReadFile(c.name, err), "") << c.name;
    EXPECT_EQ(err, c.expected) << c.name << ": " << err.message();
  }
  EXPECT_THROW(PakPath::ReadFile("CRC.txt"), std::system_error);
}

// A target is joined to the directory of its link: models/ with ../shared/a.md3 gives
// shared/a.md3. The target of deep.md3 climbs above the archive root, and an absolute target
// yields an empty path component, which is invalid. The two cases have different error codes.
TEST_F(PakRead, SymbolicLinksInsideTheArchive) {
  LoadZip("links", {{"shared/a.md3", "model"},
                    Link("models/a.md3", "../shared/a.md3"),
                    Link("models/deep.md3", "../../x"),
                    Link("models/chain.md3", "a.md3"),
                    Link("models/abs.md3", "/etc/passwd"),
                    Link("models/gone.md3", "other.md3")});
  LoadZip("other", {{"models/other.md3", "elsewhere"}});

  EXPECT_EQ(PakPath::ReadFile("models/a.md3"), "model");
  EXPECT_TRUE(Logged(capture_, "Symlink resolved: 'models/a.md3' → 'shared/a.md3'"));

  std::error_code err;
  PakPath::ReadFile("models/deep.md3", err);
  EXPECT_EQ(err, FS::filesystem_error::no_such_directory);

  PakPath::ReadFile("models/abs.md3", err);
  EXPECT_EQ(err, FS::filesystem_error::invalid_filename);
  EXPECT_TRUE(Logged(capture_,
                     "Symlink resolved to invalid filename 'models/abs.md3' → "
                     "'models//etc/passwd'"));

  // Links never leave their archive, even when another package has the name.
  PakPath::ReadFile("models/gone.md3", err);
  EXPECT_EQ(err, FS::filesystem_error::no_such_file);
  EXPECT_TRUE(Logged(capture_,
                     "Symlink points to nonexistent file 'models/gone.md3' → "
                     "'models/other.md3'"));

  struct Depth {
    int limit;
    bool linkOk;
    bool chainOk;
  };
  // The limit counts links followed. Reading a.md3 takes one step and chain.md3 takes two, through
  // a.md3 to shared/a.md3, so a limit of 1 allows the first and refuses the second.
  for (Depth depth : {Depth{0, false, false}, Depth{1, true, false}, Depth{2, true, true}}) {
    FS::fs_maxSymlinkDepth.Set(depth.limit);
    // Messages from an earlier round would otherwise satisfy the log check below.
    capture_.Clear();
    EXPECT_EQ(PakPath::ReadFile("models/a.md3", err) == "model", depth.linkOk) << depth.limit;
    EXPECT_EQ(PakPath::ReadFile("models/chain.md3", err) == "model", depth.chainOk) << depth.limit;
    if (!depth.chainOk) {
      EXPECT_EQ(err, FS::filesystem_error::no_such_file);
      EXPECT_TRUE(
          Logged(capture_, "maximum depth of " + std::to_string(depth.limit) + " exceeded"));
    }
  }
}

TEST_F(PakRead, DirectoryPackageFiles) {
  WriteFile(HomePak("hud_1.cvkdir/ui/main.menu"), "menu");
  FS::RefreshPaks();
  std::error_code err;
  Load("hud", err);
  EXPECT_EQ(PakPath::ReadFile("UI/Main.menu"), "menu");
  // The file map still lists the path, so the lookup succeeds and opening the file fails. The
  // error is therefore the system's and not the no_such_file of an unknown path.
  std::filesystem::remove(HomePak("hud_1.cvkdir/ui/main.menu"));
  PakPath::ReadFile("ui/main.menu", err);
  EXPECT_EQ(err, std::errc::no_such_file_or_directory);
}

// Names come back relative to the directory asked for, and a trailing slash makes no difference.
// mapsfoo.txt shares the leading letters but is not inside maps, so it must not appear there. An
// unknown directory gives an empty list.
TEST_F(PakRead, Listings) {
  LoadZip("arena",
          {{"maps/arena.bsp", ""}, {"maps/sub/x.bsp", ""}, {"root.txt", ""}, {"mapsfoo.txt", ""}});
  EXPECT_EQ(Sorted(PakPath::ListFiles("maps")), std::vector<std::string>{"arena.bsp"});
  EXPECT_EQ(Sorted(PakPath::ListFiles("maps/")), std::vector<std::string>{"arena.bsp"});
  EXPECT_EQ(Sorted(PakPath::ListFilesRecursive("maps")),
            (std::vector<std::string>{"arena.bsp", "sub/x.bsp"}));
  EXPECT_EQ(Sorted(PakPath::ListFiles("")), (std::vector<std::string>{"mapsfoo.txt", "root.txt"}));
  EXPECT_EQ(Sorted(PakPath::ListFilesRecursive("")).size(), 4u);
  EXPECT_TRUE(Sorted(PakPath::ListFiles("none")).empty());
}

TEST_F(PakRead, CopyFile) {
  LoadZip("arena", {{"data.bin", std::string(150000, 'z'), FsTest::kRegularMode, true},
                    Link("link.bin", "data.bin")});
  WriteFile(HomePak("hud_1.cvkdir/ui.menu"), "menu");
  // Refreshing the index does not unload arena, whose files are copied below.
  FS::RefreshPaks();
  std::error_code err;
  Load("hud", err);

  auto copy = [&](const std::string& name) {
    std::string path = home_ / "copy";
    {
      // The inner scope closes the file, so that buffered data is on disk before it is read back.
      FS::File dest = FS::RawPath::OpenFile(path, FS::OpenMode::MODE_WRITE);
      PakPath::CopyFile(name, dest);
    }
    return FsTest::ReadDiskFile(path);
  };
  EXPECT_EQ(copy("data.bin"), std::string(150000, 'z'));
  // Copying a link writes its stored target text, whereas ReadFile would return the contents of
  // data.bin.
  EXPECT_EQ(copy("link.bin"), "data.bin");
  EXPECT_EQ(copy("ui.menu"), "menu");
  FS::File dest = FS::RawPath::OpenFile(home_ / "copy", FS::OpenMode::MODE_WRITE);
  EXPECT_THROW(PakPath::CopyFile("missing", dest), FS::filesystem_exception);
}

}  // namespace
