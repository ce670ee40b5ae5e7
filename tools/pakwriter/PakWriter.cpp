/*
 * Packs a list of files into a zip package that appears under its name only when complete.
 * WritePak first checks the package and member names, then adds each member to an Archive, which
 * writes to a temporary file, and finally commits it by renaming. Errors are thrown as PakError;
 * unwinding then destroys the Archive, which closes and deletes the temporary file and leaves a
 * package already at the target as it was.
 */
#include "PakWriter.h"

#include <zip.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <unordered_set>
#include <utility>

#include "engine/filesystem/PakInfo.h"
#include "engine/filesystem/Path.h"

namespace PakWriter {
namespace {

// A regular rw-r--r-- file in the high half of the external attributes, "made by" Unix (3), so
// that readers take the attributes as a Unix mode.
constexpr uLong kRegularFileAttributes = uLong(0100644) << 16;
// The low byte, 20, stands for version 2.0 of the zip format.
constexpr uLong kMadeByUnix = (3 << 8) | 20;
// Members this large need zip64 records.
constexpr std::uintmax_t kZip64Size = 0xFFFFFFFF;
constexpr std::size_t kReadChunk = 64 * 1024;

// Changes only A to Z, whatever the locale; other bytes stay as they are.
std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return text;
}

void CheckNames(const std::string& path, const std::vector<Member>& members) {
  const std::string fileName = std::filesystem::path(path).filename().string();
  std::optional<FS::ParsedPakName> parsed = FS::ParsePakName(fileName);
  // A checksum in the name cannot be known before the package is written.
  if (!fileName.ends_with(".cvk") || !parsed || parsed->version.empty() || parsed->checksum) {
    throw PakError("not a package file name of the form name_version.cvk");
  }
  // The engine's file map ignores letter case: a second spelling would be hidden.
  std::unordered_set<std::string> seen;
  for (const Member& member : members) {
    if (!FS::Path::IsValid(member.name, false)) {
      throw PakError("invalid member name '" + member.name + "'");
    }
    if (!seen.insert(LowerCase(member.name)).second) {
      throw PakError("member '" + member.name + "' is named twice");
    }
  }
}

// An archive written to a temporary file beside its target, removed unless committed.
class Archive {
 public:
  // Being in the target's directory, the temporary file can be renamed without crossing file
  // systems.
  explicit Archive(std::string path) : path_(std::move(path)), temporary_(path_ + ".tmp") {
    zip_ = zipOpen64(temporary_.c_str(), APPEND_STATUS_CREATE);
    if (!zip_) throw PakError("cannot create " + temporary_);
  }
  ~Archive() {
    if (zip_) zipClose(zip_, nullptr);
    if (!committed_) std::remove(temporary_.c_str());
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  void Add(const Member& member);
  void Commit();

 private:
  std::string path_;
  std::string temporary_;
  zipFile zip_ = nullptr;
  bool committed_ = false;
};

void Archive::Add(const Member& member) {
  std::error_code err;
  if (!std::filesystem::is_regular_file(member.source, err)) {
    throw PakError("cannot read " + member.source + ": not a regular file");
  }
  const std::uintmax_t size = std::filesystem::file_size(member.source, err);
  std::ifstream in(member.source, std::ios::binary);
  if (err || !in) throw PakError("cannot read " + member.source);

  // Every member gets the same date, 1 January 1980 (months count from 0), so the sources' own
  // times do not reach the package.
  zip_fileinfo info{};
  info.tmz_date.tm_year = 1980;
  info.tmz_date.tm_mday = 1;
  info.external_fa = kRegularFileAttributes;
  // Negative window bits ask for raw deflate without a zlib header, as zip members need. The zip64
  // choice comes from the size taken above, because the member's header is written before its
  // data.
  if (zipOpenNewFileInZip4_64(zip_, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                              Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                              Z_DEFAULT_STRATEGY, nullptr, 0, kMadeByUnix, 0,
                              size >= kZip64Size ? 1 : 0) != ZIP_OK) {
    throw PakError("cannot add " + member.name + " to " + temporary_);
  }
  std::vector<char> chunk(kReadChunk);
  // The last read usually comes up short and ends the loop, yet gcount still gives its bytes to
  // write. An empty file adds none.
  while (in) {
    in.read(chunk.data(), std::streamsize(chunk.size()));
    const std::streamsize count = in.gcount();
    if (count > 0 && zipWriteInFileInZip(zip_, chunk.data(), unsigned(count)) != ZIP_OK) {
      throw PakError("cannot write " + temporary_);
    }
  }
  if (in.bad()) throw PakError("cannot read " + member.source);
  if (zipCloseFileInZip(zip_) != ZIP_OK) throw PakError("cannot write " + temporary_);
}

void Archive::Commit() {
  const int closed = zipClose(zip_, nullptr);
  // Cleared before the result is checked, or the destructor would close the archive a second time.
  zip_ = nullptr;
  if (closed != ZIP_OK) throw PakError("cannot write " + temporary_);
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw PakError("cannot replace " + path_);
  }
  // Set last, so that after a failed rename the destructor still removes the temporary file.
  committed_ = true;
}

}  // namespace

void WritePak(const std::string& path, const std::vector<Member>& members) {
  // Comes before the Archive is made, so a bad name creates no file.
  CheckNames(path, members);
  Archive archive(path);
  for (const Member& member : members) archive.Add(member);
  archive.Commit();
}

}  // namespace PakWriter
