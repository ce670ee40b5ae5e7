/*
 * Works purely on the text of "/"-separated names and does not ask the operating system whether
 * they exist. DirName and BaseName cut at the same slash, found by LastInnerSlash, so a trailing
 * slash stays with the base name: "a/b/" splits into "a" and "b/". StripExtension removes as many
 * characters as Extension returns, except for directory names.
 */
#include "engine/filesystem/Path.h"

namespace FS::Path {

std::string Join(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  if (b.empty()) return std::string(a);
  std::string out(a);
  if (out.back() != '/') out += '/';
  out += b;
  return out;
}

namespace {

// Position of the last "/" that is not the final character, or npos.
std::size_t LastInnerSlash(std::string_view path) {
  if (path.size() < 2) return std::string_view::npos;
  return path.substr(0, path.size() - 1).rfind('/');
}

}  // namespace

std::string DirName(std::string_view path) {
  std::size_t slash = LastInnerSlash(path);
  if (slash == std::string_view::npos) return "";
  return std::string(path.substr(0, slash));
}

std::string BaseName(std::string_view path) {
  if (path == "/") return "";
  std::size_t slash = LastInnerSlash(path);
  if (slash == std::string_view::npos) return std::string(path);
  return std::string(path.substr(slash + 1));
}

std::string Extension(std::string_view path) {
  if (!path.empty() && path.back() == '/') return "/";
  std::size_t componentStart = path.rfind('/');
  componentStart = componentStart == std::string_view::npos ? 0 : componentStart + 1;
  // A dot in an earlier component does not count: in "a.b/c" the dot is at 1 but the last
  // component starts at 4, so the result is empty.
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < componentStart) return "";
  return std::string(path.substr(dot));
}

std::string StripExtension(std::string_view path) {
  if (!path.empty() && path.back() == '/') return std::string(path);
  return std::string(path.substr(0, path.size() - Extension(path).size()));
}

namespace {

bool IsAllowedCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '+' || c == '~' || c == '/';
}

}  // namespace

bool IsValid(std::string_view path, bool allowDirectories) {
  // Starting as if a slash came first makes a leading "/" or "." fail the pair check, and makes
  // the empty path count as a directory below.
  char previous = '/';
  for (char c : path) {
    if (!IsAllowedCharacter(c)) return false;
    if ((c == '/' || c == '.') && (previous == '/' || previous == '.')) return false;
    previous = c;
  }
  if (previous == '.') return false;
  if (previous == '/' && !allowDirectories) return false;
  return true;
}

}  // namespace FS::Path
