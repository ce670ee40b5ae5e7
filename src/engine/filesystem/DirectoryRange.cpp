/*
 * Walks disk directories lazily with opendir and readdir, holding one entry at a time. Both ranges
 * read their first entry in the constructor, and each Advance replaces it, so begin does not
 * restart a listing. The recursive range keeps a stack with an open handle per level. A closed
 * handle or an empty stack means the end, after an error as well as after the last entry.
 */
#include "engine/filesystem/DirectoryRange.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "engine/filesystem/FSError.h"
#include "engine/filesystem/Path.h"

namespace FS::RawPath {
namespace {

// Removes one slash at most, and "/" stays as it is: "maps/" becomes "maps".
std::string WithoutTrailingSlash(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// Reads entries of dir until one qualifies. False at the end of the directory or on an error
// (errnoValue non-zero).
bool ReadQualifyingEntry(DIR* dir, const std::string& dirPath, std::string& name, struct stat& info,
                         int& errnoValue) {
  while (true) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. The
    // stat below may leave it set, so it is zeroed before every call.
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      errnoValue = errno;
      return false;
    }
    std::string_view entryName = entry->d_name;
    if (!FS::Path::IsValid(entryName, false)) continue;
    // stat follows symbolic links, so a link to a directory counts as a directory, while a
    // dangling link fails here and is skipped.
    if (stat(FS::Path::Join(dirPath, entryName).c_str(), &info) != 0) continue;
    name = entryName;
    if (!S_ISREG(info.st_mode)) name += '/';
    return true;
  }
}

DirectoryId IdOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

}  // namespace

DirectoryRange::DirectoryRange(std::string_view directory, std::error_code& err)
    : path_(WithoutTrailingSlash(directory)), err_(&err) {
  dir_.reset(opendir(path_.c_str()));
  if (!dir_) {
    SetErrorErrno(err);
    return;
  }
  ClearError(err);
  Advance();
}

void DirectoryRange::Advance() {
  if (!dir_) return;
  struct stat info;
  int errnoValue = 0;
  if (ReadQualifyingEntry(dir_.get(), path_, current_, info, errnoValue)) return;
  dir_.reset();
  current_.clear();
  // Reported last because it may throw; the range is already at its end by then.
  if (errnoValue != 0) SetErrorErrno(*err_, errnoValue);
}

RecursiveDirectoryRange::RecursiveDirectoryRange(std::string_view directory, std::error_code& err)
    : root_(WithoutTrailingSlash(directory)), err_(&err) {
  DirHandle dir(opendir(root_.c_str()));
  struct stat info;
  if (!dir || fstat(dirfd(dir.get()), &info) != 0) {
    SetErrorErrno(err);
    return;
  }
  ClearError(err);
  levels_.push_back({std::move(dir), "", IdOf(info)});
  ReadNext();
}

// Checks only the levels open now, so a directory reached through two separate links is walked
// twice, but a loop is not followed.
bool RecursiveDirectoryRange::IsOpenAncestor(const DirectoryId& id) const {
  return std::any_of(levels_.begin(), levels_.end(),
                     [&](const Level& level) { return level.id == id; });
}

void RecursiveDirectoryRange::Fail(int errnoValue) {
  levels_.clear();
  current_.clear();
  SetErrorErrno(*err_, errnoValue);
}

void RecursiveDirectoryRange::Advance() {
  if (levels_.empty()) return;
  // The directory returned last is entered only now, which puts it ahead of its contents. Its
  // current_ ends in "/", so below "a/" the name "b.cfg" becomes "a/b.cfg".
  if (currentIsDirectory_ && !IsOpenAncestor(currentId_)) {
    std::string path = FS::Path::Join(root_, current_);
    DirHandle dir(opendir(path.c_str()));
    if (!dir) {
      Fail(errno);
      return;
    }
    levels_.push_back({std::move(dir), current_, currentId_});
  }
  ReadNext();
}

void RecursiveDirectoryRange::ReadNext() {
  while (!levels_.empty()) {
    Level& level = levels_.back();
    std::string name;
    struct stat info;
    int errnoValue = 0;
    if (ReadQualifyingEntry(level.dir.get(), FS::Path::Join(root_, level.relative), name, info,
                            errnoValue)) {
      current_ = level.relative + name;
      currentIsDirectory_ = S_ISDIR(info.st_mode);
      currentId_ = IdOf(info);
      return;
    }
    if (errnoValue != 0) {
      Fail(errnoValue);
      return;
    }
    // This level is exhausted; the parent's handle continues after the entry that was entered.
    levels_.pop_back();
  }
  current_.clear();
  currentIsDirectory_ = false;
}

}  // namespace FS::RawPath
