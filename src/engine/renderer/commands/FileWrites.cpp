/*
 * Carries encoded files from the thread that executes a command list to the main thread, which
 * writes them to disk. A name is reserved while its command is under way, and its bytes join a
 * separate queue once they are encoded. Writing takes a file off both, whether or not the write
 * succeeded. Only the byte queue is shared between threads and needs the mutex.
 */
#include "engine/renderer/commands/FileWrites.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <utility>

#include "engine/core/Log.h"
#include "engine/filesystem/HomePath.h"

namespace {

struct QueuedFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

// The back end appends while the main thread may look at the reservations.
std::mutex queueMutex;
std::vector<QueuedFile> queuedFiles;
// Main thread only.
std::vector<std::string> reservedNames;

void WriteFile(const QueuedFile& file) {
  if (file.bytes.empty()) {
    Log::Warn("%s not written: its encoding failed", file.name);
    return;
  }
  std::error_code err;
  FS::File out = FS::HomePath::OpenWrite(file.name, err);
  // Once err is set the later steps are skipped, so the warning names the first failure.
  if (!err) out.Write(file.bytes.data(), file.bytes.size(), err);
  if (!err) out.Close(err);
  if (err) {
    Log::Warn("Couldn't write %s: %s", file.name, err.message());
  } else {
    Log::Notice("Wrote %s", file.name);
  }
}

}  // namespace

void RB_QueueFileWrite(std::string name, std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(queueMutex);
  queuedFiles.push_back({std::move(name), std::move(bytes)});
}

void R_WriteQueuedFiles() {
  std::vector<QueuedFile> files;
  {
    // Swapping under the lock takes the whole queue at once, so the slow disk writes do not hold
    // up RB_QueueFileWrite.
    std::lock_guard lock(queueMutex);
    files.swap(queuedFiles);
  }
  for (const QueuedFile& file : files) {
    WriteFile(file);
    R_ReleaseFileWrite(file.name);
  }
}

bool R_FileWritePending(const std::string& name) {
  return std::find(reservedNames.begin(), reservedNames.end(), name) != reservedNames.end();
}

void R_ReserveFileWrite(const std::string& name) { reservedNames.push_back(name); }

void R_ReleaseFileWrite(const std::string& name) {
  // Takes out one entry at most: a name reserved twice stays pending until it is released twice.
  auto found = std::find(reservedNames.begin(), reservedNames.end(), name);
  if (found != reservedNames.end()) reservedNames.erase(found);
}
