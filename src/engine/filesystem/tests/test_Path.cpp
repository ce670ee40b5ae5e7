/*
 * Checks the path rules, the helpers that take paths apart, and the error handling of the file
 * system code. The path functions work on text alone and do not look at the disk. The error
 * setters either fill the error code they are given or throw, depending on which object is passed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "engine/filesystem/FSError.h"
#include "engine/filesystem/Path.h"

namespace {

// The second argument of IsValid also admits directories, which may be empty or end in a slash. In
// either mode a dot may not begin or end a component or follow another dot.
TEST(Path, ValidityRule) {
  struct Case {
    const char* path;
    bool asFile;
    bool asDirectory;
  };
  const Case cases[] = {
      {"maps/arena.bsp", true, true}, {"A+B~c-d_e.f", true, true},
      {"maps/", false, true},         {"", false, true},
      {"a/b/c", true, true},          {"/etc/passwd", false, false},
      {"../x", false, false},         {"a/../b", false, false},
      {"a//b", false, false},         {".hidden", false, false},
      {"a/.b", false, false},         {"a./b", false, false},
      {"a..b", false, false},         {"a.", false, false},
      {"a b", false, false},          {"a\\b", false, false},
      {"a:b", false, false},          {"\xc3\xa4", false, false},
      {"a\tb", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FS::Path::IsValid(c.path, false), c.asFile) << c.path;
    EXPECT_EQ(FS::Path::IsValid(c.path, true), c.asDirectory) << c.path;
  }
  // The length is given because the literal would otherwise end at the null byte and leave the
  // valid path "a".
  EXPECT_FALSE(FS::Path::IsValid(std::string("a\0b", 3), false));
}

TEST(Path, TextHelpers) {
  struct Case {
    const char* path;
    const char* dirName;
    const char* baseName;
    const char* extension;
    const char* stripped;
  };
  // A trailing slash stays with the last component and counts as the extension "/", which
  // StripExtension leaves in place. A dot in a directory name does not start an extension, and of
  // several dots in the file name the last one decides.
  const Case cases[] = {
      {"a/b/c", "a/b", "c", "", "a/b/c"},
      {"a/b/", "a", "b/", "/", "a/b/"},
      {"a", "", "a", "", "a"},
      {"/x", "", "x", "", "/x"},
      {"/", "", "", "/", "/"},
      {"", "", "", "", ""},
      {"a.tar.gz", "", "a.tar.gz", ".gz", "a.tar"},
      {"dir.d/file", "dir.d", "file", "", "dir.d/file"},
      {"x.", "", "x.", ".", "x"},
      {"maps/arena.bsp", "maps", "arena.bsp", ".bsp", "maps/arena"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FS::Path::DirName(c.path), c.dirName) << c.path;
    EXPECT_EQ(FS::Path::BaseName(c.path), c.baseName) << c.path;
    EXPECT_EQ(FS::Path::Extension(c.path), c.extension) << c.path;
    EXPECT_EQ(FS::Path::StripExtension(c.path), c.stripped) << c.path;
  }
  // Join puts exactly one slash between two parts and adds none when either is empty.
  EXPECT_EQ(FS::Path::Join("a/", "b"), "a/b");
  EXPECT_EQ(FS::Path::Join("a", "b"), "a/b");
  EXPECT_EQ(FS::Path::Join("", "b"), "b");
  EXPECT_EQ(FS::Path::Join("a", ""), "a");
}

TEST(FilesystemErrors, CategoriesAndException) {
  const std::error_category& fs = FS::filesystem_category();
  EXPECT_STREQ(fs.name(), "filesystem");
  const char* messages[] = {"Filename contains invalid characters",
                            "No such file",
                            "No such directory",
                            "Pak checksum incorrect",
                            "Missing dependency",
                            "I/O error"};
  // Codes start at 1, so the message for a value is at index value - 1.
  for (int value = 1; value <= 6; ++value) EXPECT_EQ(fs.message(value), messages[value - 1]);
  EXPECT_EQ(fs.message(7), "Unknown error");

  const std::error_category& zip = FS::minizip_category();
  EXPECT_STREQ(zip.name(), "unzip");
  EXPECT_EQ(zip.message(-103), "Bad zip file");
  EXPECT_EQ(zip.message(-105), "CRC error");
  EXPECT_EQ(zip.message(-3), "Unknown error");

  FS::filesystem_exception thrown(FS::filesystem_error::invalid_filename, "../outside");
  EXPECT_STREQ(thrown.what(), "Filename contains invalid characters [../outside]");
  EXPECT_EQ(thrown.code(), FS::filesystem_error::invalid_filename);
}

TEST(FilesystemErrors, OutParameterOrThrow) {
  std::error_code err;
  // The zip code -1 takes its reason from errno, which therefore has to be set right before the
  // call.
  errno = ENOSPC;
  FS::SetErrorZip(err, -1);
  EXPECT_EQ(err, std::errc::no_space_on_device);
  errno = 0;
  FS::SetErrorZip(err, -1);  // "see errno" with errno clear: the zip ended early
  EXPECT_EQ(err, std::error_code(-103, FS::minizip_category()));
  FS::SetErrorErrno(err, 0);  // never reads as success
  EXPECT_EQ(err, std::errc::io_error);

  FS::ClearError(err);
  EXPECT_FALSE(err);
  EXPECT_EQ(err.category(), std::system_category());

  // Passing kThrowOnError makes the setters throw instead of storing the error. It is shared by
  // its users, so it must still read as no error afterwards.
  EXPECT_THROW(FS::SetErrorZip(FS::kThrowOnError, -103), std::system_error);
  EXPECT_THROW(FS::SetErrorFileSystem(FS::kThrowOnError, FS::filesystem_error::no_such_file, "x"),
               FS::filesystem_exception);
  EXPECT_FALSE(FS::kThrowOnError);
}

}  // namespace
