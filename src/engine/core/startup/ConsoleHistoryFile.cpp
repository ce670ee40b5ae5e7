/*
 * Connects the in-memory console history to a file in the home path: one whole-file read fills the
 * list, then a store callback passes the history's text back for rewriting.
 */
#include "engine/core/startup/ConsoleHistoryFile.h"

#include <string>
#include <system_error>

#include "engine/core/ConsoleHistory.h"
#include "engine/core/Log.h"
#include "engine/filesystem/HomePath.h"

namespace Console {
namespace {

void SaveHistory(const std::string& fileName, const std::string& content) {
  std::error_code err;
  FS::File file =
      FS::HomePath::OpenFile(fileName, FS::OpenMode::MODE_WRITE, FS::kPrivateFileMode, err);
  // Each step runs only if the one before it succeeded, so a failure gives one warning, with the
  // first error.
  if (!err) file.Write(content.data(), content.size(), err);
  if (!err) file.Close(err);
  if (err) Log::Warn("Couldn't write %s: %s", fileName, err.message());
}

}  // namespace

void LoadHistoryFile(std::string_view nameSuffix) {
  const std::string fileName = "conhistory" + std::string(nameSuffix);
  std::error_code err;
  std::string content;
  FS::File file = FS::HomePath::OpenFile(fileName, FS::OpenMode::MODE_READ, err);
  if (!err) content = file.ReadAll(err);
  if (err && err != std::errc::no_such_file_or_directory) {
    Log::Warn("Couldn't read %s: %s", fileName, err.message());
  }
  // A failed read loads empty text, which also drops anything read before the error.
  History::Load(err ? std::string_view() : std::string_view(content));
  History::SetStore([fileName](const std::string& text) { SaveHistory(fileName, text); });
}

}  // namespace Console
