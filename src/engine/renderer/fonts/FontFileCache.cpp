/*
 * Keeps font files in a fixed table, so that acquiring a file already held only raises its count.
 * A count of 0 marks an entry as free, and a new file goes into the first free one once no match
 * is found. Release finds the entry by its data pointer, so callers must hand back the pointer
 * they were given.
 */
#include "engine/renderer/fonts/FontFileCache.h"

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/FileHandles.h"

namespace {

struct Entry {
  void* data = nullptr;
  int size = 0;
  int references = 0;
  std::string name;
};

Entry entries[kMaxFontFiles];

FontFile Unreadable(const std::string& name) {
  Log::Warn("RE_RegisterFont: Unable to read font file %s", name);
  return {nullptr, 0};
}

}  // namespace

FontFile R_AcquireFontFile(const std::string& name) {
  Entry* free = nullptr;
  for (Entry& entry : entries) {
    if (entry.references == 0) {
      if (free == nullptr) free = &entry;
      continue;
    }
    if (Str::IsIEqual(entry.name, name)) {
      ++entry.references;
      return {entry.data, entry.size};
    }
  }
  if (free == nullptr) return Unreadable(name);
  void* data = nullptr;
  const int size = FS_ReadFile(name, &data);
  // An empty file can still come with a buffer, which goes back here because no entry will own it.
  if (size < 1) {
    if (data != nullptr) FS_FreeFile(data);
    return Unreadable(name);
  }
  *free = {data, size, 1, name};
  return {data, size};
}

void R_ReleaseFontFile(const void* data) {
  if (data == nullptr) return;
  for (Entry& entry : entries) {
    if (entry.references == 0 || entry.data != data) continue;
    if (--entry.references == 0) {
      FS_FreeFile(entry.data);
      entry = {};
    }
    return;
  }
}

int R_FontFilesInUse() {
  int used = 0;
  for (const Entry& entry : entries) used += entry.references > 0 ? 1 : 0;
  return used;
}
