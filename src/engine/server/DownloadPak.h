// Which package file a client's download request names, and opening it. Only packages the server
// has loaded whole, as zip files, are ever sent: the client's text only selects one of them and
// never becomes a path. Main thread only, like the loaded-package list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/filesystem/File.h"
#include "engine/filesystem/PakPath.h"

// A download's size travels as a signed 32-bit value.
constexpr std::int64_t kMaxDownloadSize = std::int64_t(1) << 31;

// The loaded package the requested file name names, or null: the name must parse as a package
// file name, and its name, version and (when given) checksum must match the package exactly.
const FS::LoadedPakInfo* SV_FindDownloadPak(std::string_view requestedName);

// The package's file for reading, and its length; null with errorText on failure, a length of
// kMaxDownloadSize or more included.
std::unique_ptr<FS::File> SV_OpenDownloadPak(const FS::LoadedPakInfo& pak, std::int32_t& length,
                                             std::string& errorText);
