/*
 * Turns failures from errno, the zip reader and the filesystem itself into std::error_code values.
 * Each Set function compares the address of its out-parameter with kThrowOnError, then either
 * throws or stores the code. The errno and zip reports funnel into SetErrorCategory; filesystem
 * codes take their own route because their exception also carries a path.
 */
#include "engine/filesystem/FSError.h"

#include <cerrno>

#include "engine/core/Format.h"

namespace FS {

std::error_code kThrowOnError;

const char* filesystem_category_impl::name() const noexcept { return "filesystem"; }

std::string filesystem_category_impl::message(int value) const {
  // Values outside the enumeration, such as 0, match no case and reach the return below the
  // switch.
  switch (filesystem_error(value)) {
    case filesystem_error::invalid_filename:
      return "Filename contains invalid characters";
    case filesystem_error::no_such_file:
      return "No such file";
    case filesystem_error::no_such_directory:
      return "No such directory";
    case filesystem_error::wrong_pak_checksum:
      return "Pak checksum incorrect";
    case filesystem_error::missing_dependency:
      return "Missing dependency";
    case filesystem_error::io_error:
      return "I/O error";
  }
  return "Unknown error";
}

const char* minizip_category_impl::name() const noexcept { return "unzip"; }

std::string minizip_category_impl::message(int value) const {
  switch (value) {
    case 0:
      return "Success";
    case -1:
      return "I/O error";
    case -100:
      return "End of list of file";
    case -102:
      return "Invalid parameter";
    case -103:
      return "Bad zip file";
    case -104:
      return "Internal error";
    case -105:
      return "CRC error";
    default:
      return "Unknown error";
  }
}

const std::error_category& filesystem_category() {
  // Error categories compare by address, so every code must refer to this one instance. Being
  // local, it is built on first use and works during static initialization too.
  static filesystem_category_impl instance;
  return instance;
}

const std::error_category& minizip_category() {
  static minizip_category_impl instance;
  return instance;
}

std::error_code make_error_code(filesystem_error value) {
  return {int(value), filesystem_category()};
}

// The base is built before text_, so code() is already valid here. The result reads like "No such
// file [maps/a.cfg]".
filesystem_exception::filesystem_exception(filesystem_error value, std::string_view path)
    : std::system_error(make_error_code(value)),
      text_(Str::Format("%s [%s]", code().message(), path)) {}

const char* filesystem_exception::what() const noexcept { return text_.c_str(); }

void ClearError(std::error_code& err) {
  // kThrowOnError is one object shared by all callers, so it is left unwritten even on success.
  if (!IsThrowOnError(err)) err.clear();
}

void SetErrorCategory(std::error_code& err, int value, const std::error_category& category) {
  if (IsThrowOnError(err)) throw std::system_error(value, category);
  err.assign(value, category);
}

void SetErrorFileSystem(std::error_code& err, filesystem_error value, std::string_view path) {
  // The path survives only in the exception; a stored code has no room for it.
  if (IsThrowOnError(err)) throw filesystem_exception(value, path);
  err = make_error_code(value);
}

void SetErrorErrno(std::error_code& err) { SetErrorErrno(err, errno); }

void SetErrorErrno(std::error_code& err, int errnoValue) {
  SetErrorCategory(err, errnoValue != 0 ? errnoValue : EIO, std::generic_category());
}

void SetErrorZip(std::error_code& err, int zipError) {
  constexpr int kSeeErrno = -1;
  constexpr int kBadZipFile = -103;
  // Examples: -1 with errno ENOENT is reported as ENOENT, -1 with errno 0 becomes -103, and -105
  // is passed on unchanged.
  if (zipError == kSeeErrno && errno != 0) {
    SetErrorErrno(err);
  } else if (zipError == kSeeErrno) {
    // The reader met the end of the file where the zip said there was more.
    SetErrorCategory(err, kBadZipFile, minizip_category());
  } else {
    SetErrorCategory(err, zipError, minizip_category());
  }
}

}  // namespace FS
