// The error model shared by the whole filesystem.
//
// Every operation takes a std::error_code out-parameter. Handing it FS::kThrowOnError (the default)
// makes the operation throw instead: std::system_error for errno and zip reader errors, and
// FS::filesystem_exception for the filesystem's own codes, which name the path concerned. On
// success a normal out-parameter is cleared.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace FS {

// Never written: operations compare its address to decide to throw.
extern std::error_code kThrowOnError;

enum class filesystem_error {
  invalid_filename = 1,
  no_such_file = 2,
  no_such_directory = 3,
  wrong_pak_checksum = 4,
  missing_dependency = 5,
  io_error = 6,
};

class filesystem_category_impl : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

// The result codes of the minizip zip reader (its "see errno" code -1 is never stored here).
class minizip_category_impl : public std::error_category {
 public:
  const char* name() const noexcept override;
  std::string message(int value) const override;
};

const std::error_category& filesystem_category();
const std::error_category& minizip_category();

std::error_code make_error_code(filesystem_error value);

// A filesystem-category error with the path it concerns; what() is "<message> [<path>]".
class filesystem_exception : public std::system_error {
 public:
  filesystem_exception(filesystem_error value, std::string_view path);
  const char* what() const noexcept override;

 private:
  std::string text_;
};

inline bool IsThrowOnError(const std::error_code& err) { return &err == &kThrowOnError; }

// Clears a normal out-parameter; nothing for kThrowOnError.
void ClearError(std::error_code& err);
// Reports value in category; throws std::system_error for kThrowOnError.
void SetErrorCategory(std::error_code& err, int value, const std::error_category& category);
// Reports a filesystem-category code; throws filesystem_exception for kThrowOnError.
void SetErrorFileSystem(std::error_code& err, filesystem_error value, std::string_view path);
// Reports errno in the generic category. An errno of 0 (a call that failed without saying why, such
// as a short read at end of file) is reported as EIO so that the report is never a success.
void SetErrorErrno(std::error_code& err);
void SetErrorErrno(std::error_code& err, int errnoValue);
// Reports a minizip result code; -1 (UNZ_ERRNO) becomes an errno report, or "Bad zip file" when
// errno is 0 (a read that stopped at the end of the file). Clear errno before the minizip call.
void SetErrorZip(std::error_code& err, int zipError);

// True when err holds an error (never for kThrowOnError, which is never written).
inline bool HaveError(const std::error_code& err) { return !IsThrowOnError(err) && bool(err); }

}  // namespace FS

template <>
struct std::is_error_code_enum<FS::filesystem_error> : std::true_type {};
