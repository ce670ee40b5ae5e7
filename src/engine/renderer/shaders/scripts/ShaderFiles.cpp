/*
 * Turns the script folder's listing into one ordered batch: names are filtered and sorted, each
 * file is read whole, and the batch goes to the index in a single call, which replaces whatever
 * was indexed before.
 */
#include "engine/renderer/shaders/scripts/ShaderFiles.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/shaders/scripts/ScriptIndex.h"

namespace {

// The listed names ending in ".shader", in byte order whatever order the packages list them in.
std::vector<std::string> ListScriptNames() {
  std::vector<std::string> names;
  for (const std::string& name : FS::PakPath::ListFiles("scripts")) {
    if (Str::IsISuffix(".shader", name)) names.push_back(name);
  }
  // The index lets the file given last win, so this order decides which duplicate is used:
  // b.shader overrides a.shader.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

void ScanAndLoadShaderFiles() {
  Log::Debug("----- ScanAndLoadShaderFiles -----");
  std::vector<ShaderScriptFile> files;
  for (const std::string& listed : ListScriptNames()) {
    std::string path = "scripts/" + listed;
    Log::Debug("loading '%s' shader file", path);
    std::error_code err;
    std::string text = FS::PakPath::ReadFile(path, err);
    if (err) {
      Log::Warn("Couldn't load shader file %s", path);
      continue;
    }
    files.push_back({std::move(path), std::move(text)});
  }
  R_IndexShaderScripts(files);
}
