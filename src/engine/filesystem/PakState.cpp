/*
 * Holds the one PakState that loading and reading share, and answers lookups and directory
 * listings from its file map. Map entries store indexes into the loaded vector, so UnloadAll
 * empties both together, and the records' destructors close the descriptors. Lookups ignore ASCII
 * case through the map's hash and equality, while DirectoryRange walks the map itself and compares
 * its prefix exactly.
 */
#include "engine/filesystem/PakState.h"

#include <unistd.h>

#include <functional>

#include "engine/filesystem/FSConfig.h"
#include "engine/filesystem/SearchPaths.h"

namespace FS {

OwnedDescriptor& OwnedDescriptor::operator=(OwnedDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ != -1) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

OwnedDescriptor::~OwnedDescriptor() {
  if (fd_ != -1) close(fd_);
}

namespace PakPath {
namespace {

// Independent of the locale; bytes outside A to Z, UTF-8 sequences included, pass unchanged.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

std::size_t CaseInsensitiveHash::operator()(const std::string& name) const {
  std::string lower(name.size(), '\0');
  for (std::size_t i = 0; i < name.size(); ++i) lower[i] = LowerAscii(name[i]);
  // Names that compare equal must hash equally, so "Maps/A" and "maps/a" are both hashed as
  // "maps/a".
  return std::hash<std::string>()(lower);
}

bool CaseInsensitiveEqual::operator()(const std::string& a, const std::string& b) const {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::size_t DeletedFileHash::operator()(const DeletedFile& entry) const {
  return std::hash<std::string>()(entry.first) ^ std::hash<std::string>()(entry.second);
}

PakState& State() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static auto* state = new PakState();
  return *state;
}

const std::vector<LoadedPakInfo>& GetLoadedPaks() { return State().loaded; }

const FileMap& GetFileMap() { return State().fileMap; }

void UnloadAll() {
  PakState& state = State();
  state.deleted.clear();
  state.fileMap.clear();
  state.loaded.clear();
}

void ClearPaks() {
  fsLogger.Verbose("^5Unloading all paks");
  UnloadAll();
  RefreshPaks();
}

bool FileExists(std::string_view name) { return State().fileMap.count(std::string(name)) != 0; }

const LoadedPakInfo* LocateFile(std::string_view name) {
  const PakState& state = State();
  auto it = state.fileMap.find(std::string(name));
  if (it == state.fileMap.end()) return nullptr;
  return &state.loaded[it->second.pakIndex];
}

DirectoryRange::DirectoryRange(std::string_view directory, bool recursive)
    : prefix_(directory), recursive_(recursive) {
  // The slash keeps "maps" from matching "maps2/x".
  if (!prefix_.empty() && prefix_.back() != '/') prefix_ += '/';
  current_ = State().fileMap.begin();
  end_ = State().fileMap.end();
  SkipToMatch();
}

void DirectoryRange::SkipToMatch() {
  for (; current_ != end_; ++current_) {
    const std::string& key = current_->first;
    if (!key.starts_with(prefix_)) continue;
    // For "maps/", "maps/a.txt" is listed, but "maps/arena/b.txt" has a further slash and is
    // passed over.
    if (!recursive_ && key.find('/', prefix_.size()) != std::string::npos) continue;
    currentName_ = key.substr(prefix_.size());
    return;
  }
  currentName_.clear();
}

void DirectoryRange::Advance() {
  if (current_ == end_) return;
  ++current_;
  SkipToMatch();
}

DirectoryRange ListFiles(std::string_view directory) { return DirectoryRange(directory, false); }

DirectoryRange ListFilesRecursive(std::string_view directory) {
  return DirectoryRange(directory, true);
}

}  // namespace PakPath
}  // namespace FS
