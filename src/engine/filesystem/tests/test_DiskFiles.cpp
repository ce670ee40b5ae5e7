/*
 * Checks file access by unrestricted path (RawPath) and by name under the home path (HomePath) on
 * real files in temporary directories. Results are compared with what the operating system or the
 * standard library reports, not only with what the same interface reads back. Operations are tried
 * in both forms, the one that fills an error code and the one that throws. The HomePath tests need
 * the fixture, whose SetUp hands the home path to FS::Initialize; the RawPath tests need only a
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/filesystem/HomePath.h"
#include "engine/filesystem/RawPath.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

using FsTest::ReadDiskFile;
using FsTest::TempDir;
using FsTest::WriteFile;

// Directory listings come in no defined order, so names are sorted before they are compared.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The forwarding reference lets a listing returned by value be passed straight in and iterated as
// non-const.
template <typename Range>
std::vector<std::string> Collect(Range&& range) {
  std::vector<std::string> names;
  for (const std::string& name : range) names.push_back(name);
  return names;
}

TEST(RawPath, OpenModes) {
  TempDir dir;
  // A try block instead of EXPECT_THROW, because both the code and the text of the exception are
  // checked. FAIL returns from the test if nothing is thrown.
  try {
    FS::RawPath::OpenFile(dir.Path(), FS::OpenMode::MODE_READ);
    FAIL() << "opened a directory for reading";
  } catch (const std::system_error& failure) {
    EXPECT_EQ(failure.code(), std::errc::is_a_directory);
    EXPECT_STREQ(failure.what(), "Is a directory");
  }

  std::error_code err;
  // Neither x nor x/y exists yet: opening for writing creates the parents, accessible to the owner
  // alone (0700).
  FS::File file = FS::RawPath::OpenFile(dir / "x/y/z.txt", FS::OpenMode::MODE_WRITE, err);
  ASSERT_FALSE(err) << err.message();
  struct stat status;
  ASSERT_EQ(stat((dir / "x/y").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);

  file.Write("hello world", 11);
  // Closed before the next open, so that its bytes are in the file whatever was buffered.
  file.Close();
  FS::File append = FS::RawPath::OpenFile(dir / "x/y/z.txt", FS::OpenMode::MODE_APPEND);
  append.Write("!", 1);
  append.Close();
  // Editing neither truncates nor appends: the 11 bytes written and the 1 appended are all there,
  // and offset 6 is the "w" of "world".
  FS::File edit = FS::RawPath::OpenFile(dir / "x/y/z.txt", FS::OpenMode::MODE_EDIT);
  EXPECT_EQ(edit.Length(), 12u);
  edit.Seek(6, SEEK_SET);
  char word[5];
  EXPECT_EQ(edit.Read(word, 5), 5u);
  EXPECT_EQ(std::string(word, 5), "world");
  // The read left the position at 11, so the file is rewound before it is read whole.
  edit.Seek(0, SEEK_SET);
  EXPECT_EQ(edit.ReadAll(), "hello world!");

  FS::RawPath::OpenFile(dir / "missing", FS::OpenMode::MODE_READ, err);
  EXPECT_EQ(err, std::errc::no_such_file_or_directory);
}

TEST(RawPath, CopyToCopiesInChunks) {
  TempDir dir;
  // Three full chunks and a rest of 17 bytes, so both the repeated and the short last step of the
  // copy run. As 7 is odd, the pattern below goes through all 256 byte values, zero included.
  std::string data(3 * FS::kCopyChunkSize + 17, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
  WriteFile(dir / "source", data);
  FS::File source = FS::RawPath::OpenFile(dir / "source", FS::OpenMode::MODE_READ);
  FS::File dest = FS::RawPath::OpenFile(dir / "dest", FS::OpenMode::MODE_WRITE);
  source.CopyTo(dest);
  // The check reads the file through a stream of its own, so the copy has to be closed first.
  dest.Close();
  EXPECT_EQ(ReadDiskFile(dir / "dest"), data);
}

TEST(RawPath, MoveFileRenamesOrCopiesWithoutLeftovers) {
  TempDir dir;
  WriteFile(dir / "a", "first");
  WriteFile(dir / "target", "old");
  // The destination comes first, then the source. An existing destination is replaced.
  FS::RawPath::MoveFile(dir / "target", dir / "a");
  EXPECT_EQ(ReadDiskFile(dir / "target"), "first");
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));

  // A directory cannot replace a file and cannot be copied: both stay as they were.
  std::filesystem::create_directory(dir / "notafile");
  std::error_code err;
  FS::RawPath::MoveFile(dir / "target", dir / "notafile", err);
  EXPECT_TRUE(err);
  EXPECT_EQ(ReadDiskFile(dir / "target"), "first");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "notafile"));
  // A visible leftover, such as a partial copy, would show up in this listing.
  EXPECT_EQ(Sorted(Collect(FS::RawPath::ListFiles(dir.Path()))),
            (std::vector<std::string>{"notafile/", "target"}));
}

TEST(RawPath, MoveFileAcrossFileSystems) {
  struct stat tmpStatus, shmStatus;
  TempDir dir;
  // A rename works only within one file system, so the copying path is reached only if the two
  // directories are on different devices.
  if (stat("/dev/shm", &shmStatus) != 0 || access("/dev/shm", W_OK) != 0 ||
      stat(dir.Path().c_str(), &tmpStatus) != 0 || tmpStatus.st_dev == shmStatus.st_dev) {
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  }
  // The process id keeps test runs going on at the same time from sharing this file.
  std::string source = "/dev/shm/corvex-fs-move-" + std::to_string(getpid());
  WriteFile(source, "moved bytes");
  // Set explicitly, so the umask plays no part, and checked below: the copy must carry over the
  // mode of the source, not keep that of the replaced file.
  chmod(source.c_str(), 0640);
  WriteFile(dir / "target", "old");
  FS::RawPath::MoveFile(dir / "target", source);
  EXPECT_EQ(ReadDiskFile(dir / "target"), "moved bytes");
  EXPECT_FALSE(std::filesystem::exists(source));
  struct stat status;
  ASSERT_EQ(stat((dir / "target").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_EQ(Collect(FS::RawPath::ListFiles(dir.Path())), std::vector<std::string>{"target"});
}

TEST(RawPath, ListFilesSkipsInvalidNamesAndMarksDirectories) {
  TempDir dir;
  WriteFile(dir / "file.txt", "");
  WriteFile(dir / ".hidden", "");
  WriteFile(dir / "my file", "");
  WriteFile(dir / "sub/inner.txt", "");
  // A link whose target doesn't exist is left out of the listing, while one to a file is listed
  // under its own name.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  std::filesystem::create_symlink(dir / "file.txt", dir / "alias");
  EXPECT_EQ(Sorted(Collect(FS::RawPath::ListFiles(dir.Path() + "/"))),
            (std::vector<std::string>{"alias", "file.txt", "sub/"}));

  std::error_code err;
  // A directory that can't be opened gives an empty range and sets the error, so the loop over it
  // is still valid.
  EXPECT_TRUE(Collect(FS::RawPath::ListFiles(dir / "missing", err)).empty());
  EXPECT_EQ(err, std::errc::no_such_file_or_directory);
}

TEST(RawPath, ListFilesRecursiveIsPreOrderAndEndsOnLinkLoops) {
  TempDir dir;
  WriteFile(dir / "a/b/c.txt", "");
  WriteFile(dir / "a/d.txt", "");
  WriteFile(dir / "e.txt", "");
  // Both links lead back to the root of the listing. They are listed as directories but not
  // entered again; otherwise a/b/loop/a/b/loop and so on would follow.
  std::filesystem::create_symlink(dir.Path(), dir / "a/b/loop");
  std::filesystem::create_symlink("..", dir / "a/up");

  std::vector<std::string> names = Collect(FS::RawPath::ListFilesRecursive(dir.Path()));
  // Gives the size of the list for a name that isn't in it, so the full contents are compared
  // before the positions. Siblings have no fixed order; only a directory coming before its
  // contents is checked.
  auto position = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"a/", "a/b/", "a/b/c.txt", "a/b/loop/",
                                                     "a/d.txt", "a/up/", "e.txt"}));
  EXPECT_LT(position("a/"), position("a/b/"));
  EXPECT_LT(position("a/b/"), position("a/b/c.txt"));
}

TEST(RawPath, TimestampAndRealPath) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  struct stat status;
  ASSERT_EQ(stat((dir / "f").c_str(), &status), 0);
  // The later of the two times, in nanoseconds: 1000 seconds would give 1000000000000.
  EXPECT_EQ(FS::RawPath::Timestamp(dir / "f"),
            std::max<std::int64_t>(status.st_ctime, status.st_mtime) * 1000000000);

  std::string errorText;
  // The "/./" must disappear. The expected value is canonical too, since the temporary directory
  // may itself be reached through a link.
  std::optional<std::string> canonical = FS::RawPath::RealPath(dir.Path() + "/./f", errorText);
  ASSERT_TRUE(canonical);
  EXPECT_EQ(*canonical, std::filesystem::canonical(dir / "f").string());
  EXPECT_FALSE(FS::RawPath::RealPath(dir / "missing", errorText));
  EXPECT_EQ(errorText, "No such file or directory");
}

class HomePathTest : public FsTest::FilesystemTest {};

TEST_F(HomePathTest, ConfinesNamesToTheHomePath) {
  // A file beside the home path, named through "..".
  WriteFile(lib_ / "outside", "keep");
  // The home and lib paths are siblings in the temporary directory, so this name does lead to the
  // file. Only the name check keeps it from being deleted.
  std::string escape = "../" + std::filesystem::path(lib_.Path()).filename().string() + "/outside";
  std::error_code err;
  FS::HomePath::DeleteFile(escape, err);
  EXPECT_EQ(err, FS::filesystem_error::invalid_filename);
  EXPECT_EQ(ReadDiskFile(lib_ / "outside"), "keep");
  try {
    FS::HomePath::DeleteFile("../outside");
    FAIL() << "no exception";
  } catch (const FS::filesystem_exception& failure) {
    EXPECT_STREQ(failure.what(), "Filename contains invalid characters [../outside]");
  }

  // An absolute path, a climb out from the middle, a leading dot and a trailing slash. FileExists
  // answers false for such names, even where the path exists on disk, as /etc/passwd does.
  for (const char* name : {"/etc/passwd", "a/../../x", ".hidden", "maps/"}) {
    FS::HomePath::OpenWrite(name, err);
    EXPECT_EQ(err, FS::filesystem_error::invalid_filename) << name;
    EXPECT_FALSE(FS::HomePath::FileExists(name)) << name;
  }
  // The source "ok" doesn't exist either, yet the invalid destination is what gets reported: names
  // are checked before the files.
  FS::HomePath::MoveFile("ok", "../x", err);
  EXPECT_EQ(err, FS::filesystem_error::invalid_filename);
}

TEST_F(HomePathTest, FilesUnderTheHomePath) {
  FS::File file = FS::HomePath::OpenWrite("config/a.cfg");
  file.Write("set x 1", 7);
  file.Close();
  EXPECT_TRUE(FS::HomePath::FileExists("config/a.cfg"));
  // A directory doesn't count as an existing file.
  EXPECT_FALSE(FS::HomePath::FileExists("config"));
  EXPECT_EQ(FS::HomePath::OpenFile("config/a.cfg", FS::OpenMode::MODE_READ).ReadAll(), "set x 1");

  FS::HomePath::MoveFile("config/b.cfg", "config/a.cfg");
  EXPECT_EQ(Collect(FS::HomePath::ListFiles("config/")), std::vector<std::string>{"b.cfg"});
  // The empty name lists the home path itself; pkg/ is there from the fixture's set-up.
  EXPECT_EQ(Sorted(Collect(FS::HomePath::ListFiles(""))),
            (std::vector<std::string>{"config/", "pkg/"}));
  FS::HomePath::DeleteFile("config/b.cfg");
  EXPECT_FALSE(FS::HomePath::FileExists("config/b.cfg"));

  std::error_code err;
  // Deleting a file that is already gone is an error, not a silent success.
  FS::HomePath::DeleteFile("config/b.cfg", err);
  EXPECT_EQ(err, std::errc::no_such_file_or_directory);
}

}  // namespace
