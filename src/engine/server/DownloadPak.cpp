/*
 * Turns a requested file name into a loaded package and opens that package for reading. The file
 * is opened by the path the package list holds, so the request serves only for comparison.
 */
#include "engine/server/DownloadPak.h"

#include <optional>
#include <system_error>

#include "engine/core/Format.h"
#include "engine/filesystem/PakInfo.h"
#include "engine/filesystem/RawPath.h"

const FS::LoadedPakInfo* SV_FindDownloadPak(std::string_view requestedName) {
  std::optional<FS::ParsedPakName> parsed = FS::ParsePakName(requestedName);
  if (!parsed) return nullptr;
  for (const FS::LoadedPakInfo& pak : FS::PakPath::GetLoadedPaks()) {
    // A package loaded only in part, or a directory, is not what the client would get.
    if (!pak.pathPrefix.empty() || pak.type != FS::PakType::PAK_ZIP) continue;
    if (pak.name != parsed->name || pak.version != parsed->version) continue;
    // A request without a checksum takes the first package with the right name and version.
    if (parsed->checksum && pak.realChecksum != parsed->checksum) continue;
    return &pak;
  }
  return nullptr;
}

std::unique_ptr<FS::File> SV_OpenDownloadPak(const FS::LoadedPakInfo& pak, std::int32_t& length,
                                             std::string& errorText) {
  std::error_code err;
  auto file =
      std::make_unique<FS::File>(FS::RawPath::OpenFile(pak.path, FS::OpenMode::MODE_READ, err));
  // A failed open skips the length query, so the one check below covers both errors.
  std::uint64_t size = err ? 0 : file->Length(err);
  if (err) {
    errorText = err.message();
    return nullptr;
  }
  // 2147483647 bytes still pass and fit the signed length; 2147483648 are refused. On failure
  // length keeps its old value.
  if (size >= std::uint64_t(kMaxDownloadSize)) {
    errorText = Str::Format("Pak file '%s' size '%d' is larger than max client download size",
                            pak.path, size);
    return nullptr;
  }
  length = std::int32_t(size);
  return file;
}
