/*
 * Turns the configured directories into canonical paths and collects the packages below the search
 * paths. Initialize fills the shared Paths object and ends with RefreshPaks, which walks each root
 * with ScanPakPath, has AddPak parse the names and passes the whole list to SetAvailablePaks.
 * Roots are scanned in order into one list, so position in it reflects search-path order. The
 * getters return references into the shared object, whose contents a later Initialize replaces.
 */
#include "engine/filesystem/SearchPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "engine/core/System.h"
#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/PakIndex.h"
#include "engine/filesystem/PakPath.h"
#include "engine/filesystem/Path.h"
#include "engine/filesystem/RawPath.h"

namespace FS {
namespace {

struct Paths {
  std::string home;
  std::string lib;
  std::vector<std::string> search;
};

// Created on first use and never destroyed, so references to it stay usable while the program
// exits.
Paths& State() {
  static auto* paths = new Paths();
  return *paths;
}

std::string CanonicalOrFatal(const std::string& path, const char* message) {
  std::string errorText;
  std::optional<std::string> canonical = RawPath::RealPath(path, errorText);
  // Sys::Error must not return, as the next line dereferences the optional.
  if (!canonical) Sys::Error(message, errorText);
  return *canonical;
}

void AddPak(PakType type, const std::string& relative, const std::string& root,
            std::vector<PakInfo>& found) {
  std::string fullPath = FS::Path::Join(root, relative);
  // The name is parsed relative to the root, so a package in a subdirectory keeps that prefix, as
  // in "maps/arena_1.0.cvkdir/".
  std::optional<ParsedPakName> parsed = ParsePakName(relative);
  if (!parsed || (type == PakType::PAK_DIR && parsed->checksum)) {
    fsLogger.Warn("Invalid pak name: '%s'", fullPath);
    return;
  }
  bool legacy = parsed->version.empty();
  if (type == PakType::PAK_ZIP) {
    fsLogger.Verbose(legacy ? "Found legacy pak: '%s'..." : "Found pak: '%s'...", fullPath);
  } else {
    fsLogger.Verbose(legacy ? "Found legacy pakdir: '%s'..." : "Found pakdir: '%s'...", fullPath);
  }
  found.push_back(
      {std::move(parsed->name), std::move(parsed->version), parsed->checksum, type, fullPath});
}

// Directories being scanned, from the search path down, so that a symbolic link back into one of
// them is not followed round and round.
using Ancestors = std::vector<RawPath::DirectoryId>;

void ScanPakPath(const std::string& root, const std::string& subdir, Ancestors& ancestors,
                 std::vector<PakInfo>& found) {
  bool legacyPaks = fs_legacypaks.Get();
  std::string directory = FS::Path::Join(root, subdir);
  struct stat status;
  // stat follows symbolic links, so the id is that of the directory a link leads to. A path that
  // cannot be examined is skipped without a message.
  if (stat(directory.c_str(), &status) != 0) return;
  RawPath::DirectoryId id{status.st_dev, status.st_ino};
  // Only directories on the current branch are compared: a link to a parent is cut off, while a
  // directory reached through two separate links is scanned twice.
  if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) return;
  ancestors.push_back(id);

  std::error_code err;
  for (const std::string& entry : RawPath::ListFiles(directory, err)) {
    std::string relative = FS::Path::Join(subdir, entry);
    // These tests rely on directory entries ending in "/". Package directories have to be matched
    // before the plain "/" case, which would descend into them as ordinary folders.
    if (entry.ends_with(".cvk")) {
      AddPak(PakType::PAK_ZIP, relative, root, found);
    } else if (entry.ends_with(".cvkdir/")) {
      AddPak(PakType::PAK_DIR, relative, root, found);
    } else if (legacyPaks && entry.ends_with(".pk3")) {
      AddPak(PakType::PAK_ZIP, relative, root, found);
    } else if (legacyPaks && entry.ends_with(".pk3dir/")) {
      AddPak(PakType::PAK_DIR, relative, root, found);
    } else if (entry.ends_with("/")) {
      ScanPakPath(root, relative, ancestors, found);
    } else {
      fsLogger.Verbose("Ignoring file: %s", entry);
    }
  }
  // Both early returns come before the push, so each push is matched by this pop and sibling
  // directories do not see each other.
  ancestors.pop_back();
}

}  // namespace

void Initialize(const std::string& homePath, const std::string& libPath,
                const std::vector<std::string>& searchPaths) {
  PakPath::UnloadAll();
  Paths& paths = State();

  // An empty home path would put the user's files in whatever directory the engine started in.
  if (homePath.empty()) {
    Sys::Error("The home path is empty: set HOME or XDG_DATA_HOME, or give one with -homepath");
  }
  std::error_code err;
  // The added slash makes CreatePathTo create "pkg" itself, since it stops at the last "/". This
  // has to precede the canonical lookup, which fails for a home path that does not exist yet.
  RawPath::CreatePathTo(FS::Path::Join(homePath, "pkg") + "/", err);
  if (err) Sys::Error("Could not create homepath: %s", err.message());
  paths.home = CanonicalOrFatal(homePath, "Invalid homepath: %s");
  paths.lib = CanonicalOrFatal(libPath, "Invalid libpath: %s");

  paths.search.clear();
  for (std::size_t i = 0; i < searchPaths.size(); ++i) {
    std::string errorText;
    std::optional<std::string> canonical = RawPath::RealPath(searchPaths[i], errorText);
    if (!canonical) {
      // The first path is the one beside the executable, which a user install may lack.
      if (i != 0) fsLogger.Warn("Ignoring path %s: %s", searchPaths[i], errorText);
      continue;
    }
    // Different spellings of one directory, or links to it, have the same canonical text by now;
    // the first occurrence keeps its place.
    if (std::find(paths.search.begin(), paths.search.end(), *canonical) == paths.search.end()) {
      paths.search.push_back(std::move(*canonical));
    }
  }

  fsLogger.Notice("Lib path: %s", paths.lib);
  fsLogger.Notice("Home path: %s", paths.home);
  for (const std::string& path : paths.search) fsLogger.Notice("Pak search path: %s", path);
  if (paths.search.empty()) fsLogger.Warn("No pak search paths found");

  RefreshPaks();
}

void RefreshPaks() {
  std::vector<PakInfo> found;
  for (const std::string& root : State().search) {
    // A fresh list for each root lets a search path nested inside another be scanned in its own
    // right.
    Ancestors ancestors;
    ScanPakPath(root, "", ancestors, found);
  }
  SetAvailablePaks(std::move(found));
}

const std::string& GetHomePath() { return State().home; }

const std::string& GetLibPath() { return State().lib; }

const std::vector<std::string>& GetSearchPaths() { return State().search; }

}  // namespace FS
