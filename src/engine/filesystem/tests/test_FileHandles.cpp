/*
 * Exercises the handle-based file functions on real files and packages: opening, reading, seeking,
 * writing through temporary files, listing and deleting. Handles index one table shared by the
 * whole process, so each test must leave it empty for the next, and TearDown closes what is still
 * open. Reads try the packages before the home path, while writes go to the home path. Misuse is
 * observed through DropMessage, and ordinary failures through return values and the captured log.
 * The last test works on FS::File directly, without the table.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/filesystem/FileHandles.h"
#include "engine/filesystem/HomePath.h"
#include "engine/core/tests/DropMessage.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

using TestSupport::DropMessage;
using FsTest::Logged;
using FsTest::ReadDiskFile;
using FsTest::WriteFile;
using Strings = std::vector<std::string>;

Strings Sorted(Strings names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Looks at the path itself without following a link. The tests below place a symbolic link where a
// temporary file belongs, and must notice if the link is left behind.
bool Exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// The contents of a regular file; a target replaced by a device is reported instead of read.
std::string ReadTarget(const std::string& path) {
  // If the link to a device were renamed over the target, reading it could go on forever, as
  // /dev/full supplies endless zero bytes.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
    return "<not a regular file>";
  }
  return ReadDiskFile(path);
}

class FileHandles : public FsTest::FilesystemTest {
 protected:
  // Closes the handles of owners 0, 1 and 2, the ones these tests use, even after an assertion
  // ended a test early. Several tests expect the first free handle to be 1, which holds only if
  // nothing is left open.
  void TearDown() override {
    for (int owner = 0; owner <= 2; ++owner) FS_CloseOwnerHandles(owner);
    FilesystemTest::TearDown();
  }

  void LoadPak(const std::vector<FsTest::ZipMember>& members) {
    FsTest::WriteZip(HomePak("base_1.cvk"), members);
    FS::RefreshPaks();
    std::error_code err;
    Load("base", err);
    ASSERT_FALSE(err) << err.message();
  }

  std::string Home(const std::string& name) const { return home_ / name; }

  // The chunk is shorter than the test contents, so reading takes several calls: "from pak"
  // arrives as 7 bytes, then 1, and the 0 after that ends the loop.
  static std::string ReadRest(fsHandle_t handle) {
    std::string contents;
    char chunk[7];
    while (int count = FS_Read(chunk, sizeof(chunk), handle)) contents.append(chunk, count);
    return contents;
  }
};

TEST_F(FileHandles, SixtyThreeHandlesThenNoneFree) {
  WriteFile(Home("a.txt"), "abc");
  std::vector<fsHandle_t> handles;
  // Entry 0 is never handed out, because 0 means that no file was opened. That leaves
  // kMaxFileHandles - 1 usable entries. Each open returns the file's size, 3 here.
  for (int i = 1; i < kMaxFileHandles; ++i) {
    fsHandle_t handle = 0;
    ASSERT_EQ(FS_FOpenFileRead("a.txt", &handle), 3);
    handles.push_back(handle);
  }
  EXPECT_EQ(handles.front(), 1);
  EXPECT_EQ(handles.back(), kMaxFileHandles - 1);

  fsHandle_t extra = 0;
  EXPECT_EQ(DropMessage([&] { FS_FOpenFileRead("a.txt", &extra); }), "FS_AllocHandle: none free");
  EXPECT_EQ(DropMessage([] { FS_FOpenFileWrite("b.txt"); }), "FS_AllocHandle: none free");
  // The handle is claimed before the file is created, so running out of handles leaves no empty
  // file on disk.
  EXPECT_FALSE(Exists(Home("b.txt")));
  // Asking whether a file exists takes no handle.
  EXPECT_EQ(FS_FOpenFileRead("a.txt", nullptr), 1);

  EXPECT_EQ(FS_FCloseFile(handles[9]), 0);
  fsHandle_t reused = 0;
  EXPECT_EQ(FS_FOpenFileRead("a.txt", &reused), 3);
  // The closed entry is the one free place in the table, so its number must come back.
  EXPECT_EQ(reused, handles[9]);
}

TEST_F(FileHandles, MisusedHandlesDrop) {
  LoadPak({{"pak.txt", "0123456789"}});
  fsHandle_t pakFile = 0;
  ASSERT_EQ(FS_FOpenFileRead("pak.txt", &pakFile), 10);
  fsHandle_t diskFile = FS_FOpenFileWrite("w.txt");
  // Opened and closed at once to obtain a number that is in range but no longer in use.
  fsHandle_t closed = FS_FOpenFileWrite("closed.txt");
  ASSERT_EQ(FS_FCloseFile(closed), 0);
  char buffer[4];

  struct Case {
    std::function<void()> action;
    std::string message;
  };
  // Numbers outside the table are reported as invalid, and numbers inside it without an open file
  // as closed. Handle 0 belongs to the second group. The seek origins 3 and -1 lie outside the
  // three known ones and drop for packaged and disk files alike.
  const Case cases[] = {
      {[&] { FS_Read(buffer, 4, -1); }, "FS_CheckHandle: invalid handle"},
      {[&] { FS_Read(buffer, 4, kMaxFileHandles); }, "FS_CheckHandle: invalid handle"},
      {[&] { FS_Read(buffer, 4, 0); }, "FS_CheckHandle: closed handle"},
      {[&] { FS_FTell(closed); }, "FS_CheckHandle: closed handle"},
      {[&] { FS_FCloseFile(closed); }, "FS_CheckHandle: closed handle"},
      {[&] { FS_Write("x", 1, pakFile); }, "FS_CheckHandle: writing to file in pak"},
      {[&] { FS_Read(buffer, -1, pakFile); }, "FS_Read: invalid length"},
      {[&] { FS_Write("x", -1, diskFile); }, "FS_Write: invalid length"},
      {[&] { FS_Seek(pakFile, 0, 3); }, "Bad origin in FS_Seek"},
      {[&] { FS_Seek(diskFile, 0, -1); }, "Bad origin in FS_Seek"},
  };
  for (const Case& test : cases) EXPECT_EQ(DropMessage(test.action), test.message);
}

TEST_F(FileHandles, ReadsPreferPackages) {
  // The final 1 is stored as the CRC of bad.txt in place of the real one, so reading that member
  // fails.
  LoadPak({{"scripts/main.cfg", "from pak"}, {"bad.txt", "data", FsTest::kRegularMode, false, 1}});
  WriteFile(Home("scripts/main.cfg"), "from home");
  WriteFile(Home("bad.txt"), "home");
  WriteFile(Home("notes.txt"), "home only");

  // With a null handle pointer the function only answers whether the file exists, 1 or 0. An
  // unusable name counts as absent.
  EXPECT_EQ(FS_FOpenFileRead("scripts/main.cfg", nullptr), 1);
  EXPECT_EQ(FS_FOpenFileRead("notes.txt", nullptr), 1);
  EXPECT_EQ(FS_FOpenFileRead("missing.txt", nullptr), 0);
  EXPECT_EQ(FS_FOpenFileRead("../notes.txt", nullptr), 0);

  fsHandle_t handle = 0;
  // Package names match in any letter case. The size tells the copies apart as well: 8 bytes in
  // the package, 9 in the home path.
  ASSERT_EQ(FS_FOpenFileRead("Scripts/Main.cfg", &handle), 8);
  EXPECT_EQ(ReadRest(handle), "from pak");
  EXPECT_EQ(FS_FCloseFile(handle), 0);
  ASSERT_EQ(FS_FOpenFileRead("notes.txt", &handle), 9);
  EXPECT_EQ(ReadRest(handle), "home only");
  EXPECT_EQ(FS_FCloseFile(handle), 0);

  // A packaged file that cannot be read still hides the home path's copy.
  handle = 5;
  EXPECT_EQ(FS_FOpenFileRead("bad.txt", &handle), -1);
  // The handle held 5 before the call. A failed open sets it to 0, so a caller cannot go on with
  // an old number.
  EXPECT_EQ(handle, 0);
  EXPECT_TRUE(Logged(capture_, "Failed to open 'bad.txt' for reading: CRC error"));
  EXPECT_EQ(FS_FOpenFileRead("missing.txt", &handle), -1);
  EXPECT_TRUE(
      Logged(capture_, "Failed to open 'missing.txt' for reading: No such file or directory"));
  EXPECT_EQ(FS_FOpenFileRead("../notes.txt", &handle), -1);
  EXPECT_TRUE(Logged(
      capture_, "Failed to open '../notes.txt' for reading: Filename contains invalid characters"));
  // Failed opens leave their handles free.
  EXPECT_EQ(FS_AllocHandle(), 1);
}

// The same moves give the same results on a packaged file and on a disk file.
TEST_F(FileHandles, ReadSeekAndTell) {
  LoadPak({{"pak.txt", "0123456789"}});
  WriteFile(Home("disk.txt"), "0123456789");
  for (const char* name : {"pak.txt", "disk.txt"}) {
    SCOPED_TRACE(name);
    fsHandle_t handle = 0;
    ASSERT_EQ(FS_FOpenFileRead(name, &handle), 10);
    char buffer[100];
    // Asking for more than is left gives what there is, and at the end 0.
    EXPECT_EQ(FS_Read(buffer, 100, handle), 10);
    EXPECT_EQ(FS_Read(buffer, 100, handle), 0);
    // Four back from the end of ten bytes is position 6, so "6789" remains. Below, 2 from the
    // start plus 3 gives position 5.
    EXPECT_EQ(FS_Seek(handle, -4, FS_SEEK_END), 0);
    EXPECT_EQ(FS_FTell(handle), 6);
    EXPECT_EQ(FS_Read(buffer, 100, handle), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(FS_Seek(handle, 2, FS_SEEK_SET), 0);
    EXPECT_EQ(FS_Seek(handle, 3, FS_SEEK_CUR), 0);
    EXPECT_EQ(FS_FTell(handle), 5);
    EXPECT_EQ(FS_Read(buffer, 2, handle), 2);
    EXPECT_EQ(std::string(buffer, 2), "56");
    EXPECT_EQ(FS_Read(buffer, 0, handle), 0);
    EXPECT_EQ(FS_FCloseFile(handle), 0);
  }

  // A packaged file's position is not clamped; reads outside its data give nothing.
  fsHandle_t handle = 0;
  ASSERT_EQ(FS_FOpenFileRead("pak.txt", &handle), 10);
  char buffer[4];
  EXPECT_EQ(FS_Seek(handle, 20, FS_SEEK_SET), 0);
  EXPECT_EQ(FS_Read(buffer, 4, handle), 0);
  // From 20, moving back 30 gives -10. The position is kept as it is, and a read there returns 0
  // bytes.
  EXPECT_EQ(FS_Seek(handle, -30, FS_SEEK_CUR), 0);
  EXPECT_EQ(FS_FTell(handle), -10);
  EXPECT_EQ(FS_Read(buffer, 4, handle), 0);
  // Adding the smallest 64-bit value to -10 would overflow, so the sum stops at that smallest
  // value.
  EXPECT_EQ(FS_Seek(handle, std::numeric_limits<std::int64_t>::min(), FS_SEEK_CUR), 0);
  EXPECT_EQ(FS_FTell(handle), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(FS_FCloseFile(handle), 0);

  // A disk file cannot be placed before its start.
  ASSERT_EQ(FS_FOpenFileRead("disk.txt", &handle), 10);
  EXPECT_EQ(FS_Seek(handle, -1, FS_SEEK_SET), -1);
  EXPECT_TRUE(Logged(capture_, "FS_Seek failed: Invalid argument"));
}

TEST_F(FileHandles, WritesGoToTheHomePath) {
  const std::string name = "config/autogen.cfg";
  LoadPak({{name, "packaged"}});
  WriteFile(Home(name), "old");

  // With true, the data goes to a ".tmp" file beside the target. The target keeps its old contents
  // until the close renames the new file over it.
  fsHandle_t handle = FS_FOpenFileWrite(name, true);
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(Exists(Home(name + ".tmp")));
  FS_Printf(handle, "seta %s %d\n", "name", 3);
  EXPECT_EQ(FS_Write("x", 1, handle), 1);
  EXPECT_EQ(ReadDiskFile(Home(name)), "old");
  EXPECT_EQ(FS_FCloseFile(handle), 0);
  EXPECT_EQ(ReadDiskFile(Home(name)), "seta name 3\nx");
  EXPECT_FALSE(Exists(Home(name + ".tmp")));

  // Directories are created on the way; FS_Printf cuts what does not fit its buffer.
  handle = FS_FOpenFileWrite("new/dir/out.txt");
  ASSERT_GT(handle, 0);
  // Twice the buffer size is printed and kPrintfBufferSize - 1 characters arrive, one place being
  // taken by the terminating NUL.
  FS_Printf(handle, "%s", std::string(2 * kPrintfBufferSize, 'a'));
  EXPECT_EQ(FS_FCloseFile(handle), 0);
  EXPECT_EQ(ReadDiskFile(Home("new/dir/out.txt")), std::string(kPrintfBufferSize - 1, 'a'));

  // Failure is reported as handle 0 in both modes, and neither the target nor its temporary file
  // may appear outside the home path.
  for (bool temporary : {false, true}) {
    EXPECT_EQ(FS_FOpenFileWrite("../escape.txt", temporary), 0);
  }
  EXPECT_TRUE(
      Logged(capture_,
             "Failed to open '../escape.txt' for writing: Filename contains invalid characters"));
  EXPECT_FALSE(Exists(home_ / "../escape.txt"));
  EXPECT_FALSE(Exists(home_ / "../escape.txt.tmp"));
}

// The temporary file sits on a device that refuses every byte.
TEST_F(FileHandles, FailedTemporaryWritesKeepTheTarget) {
  if (!Exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
  const std::string name = "config/autogen.cfg";
  // Each case moves the failure to another moment. Ten buffered bytes count as written and fail at
  // the close, a forced flush makes the same ten fail in FS_Write, and 1 MiB does not fit the
  // buffer and fails there too.
  struct Case {
    const char* what;
    bool forceFlush;
    std::size_t bytes;
    int written;
  };
  // Small writes wait in the stream's buffer and fail only at the close.
  const Case cases[] = {
      {"close", false, 10, 10}, {"flush", true, 10, 0}, {"write", false, 1 << 20, 0}};
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    WriteFile(Home(name), "old");
    // Opening the temporary file follows this link, so the writes land on the device. The previous
    // round must have removed its link, or creating this one would throw.
    std::filesystem::create_symlink("/dev/full", Home(name + ".tmp"));
    fsHandle_t handle = FS_FOpenFileWrite(name, true);
    ASSERT_GT(handle, 0);
    // FS_CheckHandle returns a reference to the table entry, so the flag takes effect for the
    // write below.
    FS_CheckHandle(handle, true).forceFlush = test.forceFlush;
    std::string data(test.bytes, 'n');
    EXPECT_EQ(FS_Write(data.data(), int(data.size()), handle), test.written);
    EXPECT_EQ(FS_FCloseFile(handle), -1);
    ASSERT_EQ(ReadTarget(Home(name)), "old");
    // The link itself has to be gone, not just left unrenamed.
    EXPECT_FALSE(Exists(Home(name + ".tmp")));
  }
  EXPECT_TRUE(Logged(capture_, "FS_Write failed: No space left on device"));
  EXPECT_TRUE(Logged(capture_, "Failed to close file: No space left on device"));
}

// A write that fails part way, then a close that succeeds: the truncated temporary file must still
// not replace the target.
TEST_F(FileHandles, WriteErrorThenCleanCloseKeepsTheTarget) {
  const std::string name = "config/autogen.cfg";
  WriteFile(Home(name), "old");
  fsHandle_t handle = FS_FOpenFileWrite(name, true);
  ASSERT_GT(handle, 0);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  // Only the soft limit is lowered, which lets the process raise it again afterwards. The 1 MiB
  // write passes 4096 bytes and fails part way.
  limited.rlim_cur = 4096;
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error instead.
  auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string data(1 << 20, 'n');
  int written = FS_Write(data.data(), int(data.size()), handle);
  // The limit is lifted before the signal handler is put back and before any check runs. In the
  // other order, a further write past the limit could end the test program.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);

  // A partly completed write is reported as 0 bytes, not as the number that reached the disk.
  EXPECT_EQ(written, 0);
  EXPECT_TRUE(Logged(capture_, "FS_Write failed: File too large"));
  // The stream closes without an error, so this -1 comes from the write error remembered in the
  // handle. Going by the close alone would replace good data with a truncated file.
  EXPECT_EQ(FS_FCloseFile(handle), -1);
  EXPECT_FALSE(Logged(capture_, "Failed to close file"));
  EXPECT_TRUE(
      Logged(capture_, "Failed to replace file " + FS::GetHomePath() + "/" + name + ": a write"));
  EXPECT_EQ(ReadDiskFile(Home(name)), "old");
  EXPECT_FALSE(Exists(Home(name + ".tmp")));
}

TEST_F(FileHandles, OwnersAndModuleTeardown) {
  LoadPak({{"pak.txt", "p"}});
  WriteFile(Home("game/scores.txt"), "old scores");
  fsHandle_t temporary = FS_FOpenFileWrite("game/scores.txt", true);
  fsHandle_t reading = 0;
  ASSERT_EQ(FS_FOpenFileRead("pak.txt", &reading), 1);
  fsHandle_t plain = FS_FOpenFileWrite("game/log.txt");
  fsHandle_t other = 0;
  ASSERT_EQ(FS_FOpenFileRead("pak.txt", &other), 1);
  // Handles start with owner 0, so the test assigns owners directly in the table: three to owner 1
  // and one to owner 2.
  for (fsHandle_t handle : {temporary, reading, plain}) FS_CheckHandle(handle, false).owner = 1;
  FS_CheckHandle(other, false).owner = 2;
  FS_Printf(temporary, "new scores");
  FS_Printf(plain, "kept");

  EXPECT_EQ(FS_CheckHandleOwner(reading, 1), reading);
  // Handle 0 passes for an owner although no file is open under it, while a number outside the
  // table still drops.
  EXPECT_EQ(FS_CheckHandleOwner(0, 2), 0);
  EXPECT_EQ(DropMessage([&] { FS_CheckHandleOwner(reading, 2); }),
            "VM 2 tried to access file handle it doesn't own");
  EXPECT_EQ(DropMessage([&] { FS_CheckHandleOwner(kMaxFileHandles, 1); }),
            "FS_CheckHandle: invalid handle");

  // Closing on behalf of an owner does not finish temporary files: the half-written scores are
  // discarded and the old ones stay. A plain file keeps what was written to it.
  FS_CloseOwnerHandles(1);
  EXPECT_TRUE(Logged(capture_, "Closed 3 outstanding handles for owner 1"));
  EXPECT_EQ(ReadDiskFile(Home("game/scores.txt")), "old scores");
  EXPECT_FALSE(Exists(Home("game/scores.txt.tmp")));
  EXPECT_EQ(ReadDiskFile(Home("game/log.txt")), "kept");
  EXPECT_EQ(DropMessage([&] { FS_FTell(reading); }), "FS_CheckHandle: closed handle");
  // Handles of another owner stay open and usable.
  EXPECT_EQ(FS_FTell(other), 0);
  FS_CloseOwnerHandles(1);
  EXPECT_TRUE(Logged(capture_, "Closed 0 outstanding handles for owner 1"));

  // A reused entry belongs to the engine again.
  fsHandle_t reused = FS_FOpenFileWrite("x.txt");
  // The temporary file had the lowest handle, and that entry is the first to be reused. Its owner
  // must be reset, or closing owner 1 again would take this file along.
  EXPECT_EQ(reused, temporary);
  EXPECT_EQ(FS_CheckHandle(reused, false).owner, 0);
}

TEST_F(FileHandles, ListFiles) {
  LoadPak({{"maps/arena.bsp", "a"}, {"maps/sub/deep.bsp", "d"}, {"maps/readme.txt", "r"}});
  WriteFile(Home("maps/arctic.bsp"), "h");
  WriteFile(Home("maps/arena.bsp"), "h");
  std::filesystem::create_directories(Home("maps/homesub"));
  auto list = [](const char* directory, const char* extension) {
    // Starting at -1 shows that the count is written even for an empty list. The array ends with a
    // null pointer and must be non-null itself, since the loop reads it at once. Names are copied
    // before the list is freed.
    int count = -1;
    char** files = FS_ListFiles(directory, extension, &count);
    Strings names;
    for (char** file = files; *file; ++file) names.push_back(*file);
    EXPECT_EQ(count, int(names.size()));
    FS_FreeFileList(files);
    return names;
  };

  Strings maps = list("maps", ".bsp");
  ASSERT_EQ(maps.size(), 3u);
  EXPECT_EQ(maps[0], "arena.bsp");  // the packaged one comes first
  // Sources are not merged: arena.bsp is in the package and on disk, so it appears twice. The
  // order of the disk files is left open.
  EXPECT_EQ(Sorted({maps[1], maps[2]}), (Strings{"arctic.bsp", "arena.bsp"}));
  // The extension "/" asks for directories and finds those on disk. The packaged maps/sub is not
  // among them.
  EXPECT_EQ(list("maps", "/"), Strings{"homesub"});
  // A null extension accepts every file but no directories, and the slash at the end of the path
  // makes no difference.
  EXPECT_EQ(Sorted(list("maps/", nullptr)),
            (Strings{"arctic.bsp", "arena.bsp", "arena.bsp", "readme.txt"}));
  EXPECT_EQ(list("maps/sub", nullptr), Strings{"deep.bsp"});
  EXPECT_TRUE(list("missing", nullptr).empty());
  EXPECT_TRUE(list("../..", "/").empty());
  FS_FreeFileList(nullptr);
}

TEST_F(FileHandles, WholeFiles) {
  FS_WriteFile("demos/a.txt", "hello", 5);
  EXPECT_EQ(ReadDiskFile(Home("demos/a.txt")), "hello");
  void* buffer = nullptr;
  ASSERT_EQ(FS_ReadFile("demos/a.txt", &buffer), 5);
  // Comparing as a C string relies on the terminating NUL placed after the 5 bytes, which the
  // returned size does not count.
  EXPECT_STREQ(static_cast<char*>(buffer), "hello");
  FS_FreeFile(buffer);
  EXPECT_EQ(FS_ReadFile("demos/a.txt", nullptr), 5);
  // Any non-null value will do here: it shows that a failed read sets the pointer to null.
  buffer = &buffer;
  EXPECT_EQ(FS_ReadFile("demos/missing.txt", &buffer), -1);
  EXPECT_EQ(buffer, nullptr);
  FS_FreeFile(nullptr);
  EXPECT_EQ(FS_AllocHandle(), 1);  // nothing was left open

  // The result is 0 whether or not a file was removed, so only the log tells a failure.
  EXPECT_EQ(FS_Delete("demos/a.txt"), 0);
  EXPECT_FALSE(Exists(Home("demos/a.txt")));
  EXPECT_EQ(FS_Delete("demos/a.txt"), 0);
  EXPECT_TRUE(Logged(capture_, "Failed to delete file 'demos/a.txt': No such file or directory"));
  EXPECT_EQ(FS_Delete("../x"), 0);
  EXPECT_TRUE(
      Logged(capture_, "Failed to delete file '../x': Filename contains invalid characters"));
  FS_WriteFile("../x", "a", 1);
  EXPECT_TRUE(
      Logged(capture_, "Failed to write file '../x': Filename contains invalid characters"));
}

TEST_F(FileHandles, FilesAboveTheSizeLimitAreRefused) {
  const std::string path = Home("huge.dat");
  WriteFile(path, "");
  // Extending the empty file with truncate gives it the wanted size without writing the data.
  ASSERT_EQ(truncate(path.c_str(), off_t(FS::kMaxPakFileSize) + 1), 0);
  fsHandle_t handle = 9;
  EXPECT_EQ(FS_FOpenFileRead("huge.dat", &handle), -1);
  EXPECT_EQ(handle, 0);
  EXPECT_TRUE(Logged(capture_,
                     "FS_FOpenFileRead: Failed to open 'huge.dat' for reading: size 1000000001 is "
                     "too large"));
  // The file was refused after it had been found, so its handle must have been given back.
  EXPECT_EQ(FS_AllocHandle(), 1);

  // Exactly the limit is still accepted, and the size is returned as an int.
  ASSERT_EQ(truncate(path.c_str(), off_t(FS::kMaxPakFileSize)), 0);
  EXPECT_EQ(FS_FOpenFileRead("huge.dat", &handle), int(FS::kMaxPakFileSize));
  EXPECT_EQ(FS_FCloseFile(handle), 0);
}

class LogFile : public FsTest::FilesystemTest {};

TEST_F(LogFile, CreatedForTheUserOnly) {
  // A fixed mask makes the modes predictable: 0666 without 022 is 0644 for the ordinary file,
  // while the private mode stays 0600. The old mask is restored before the checks.
  mode_t savedMask = umask(022);
  FS::File log =
      FS::HomePath::OpenFile("corvex.log", FS::OpenMode::MODE_WRITE, FS::kPrivateFileMode);
  FS::File shared = FS::HomePath::OpenWrite("other.txt");
  umask(savedMask);
  struct stat status;
  ASSERT_EQ(stat((home_ / "corvex.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((home_ / "other.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);

  // The log target takes the plain stream.
  log.Write("first\n", 6);
  EXPECT_EQ(log.Tell(), 6);
  // Release hands the stream over: the File becomes empty, and closing is now up to the caller.
  std::FILE* stream = log.Release();
  EXPECT_FALSE(log);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fclose(stream), 0);

  FS::File append =
      FS::HomePath::OpenFile("corvex.log", FS::OpenMode::MODE_APPEND, FS::kPrivateFileMode);
  append.Write("second\n", 7);
  // Appending continues after the first 6 bytes, so 7 more put the position at 13.
  EXPECT_EQ(append.Tell(), 13);
  append.Close();
  EXPECT_EQ(ReadDiskFile(home_ / "corvex.log"), "first\nsecond\n");

  std::error_code err;
  FS::HomePath::OpenFile("../corvex.log", FS::OpenMode::MODE_WRITE, FS::kPrivateFileMode, err);
  EXPECT_EQ(err, FS::filesystem_error::invalid_filename);
}

}  // namespace
