// The two text members a package may carry: "DEPS" (packages it needs, one per line: a name and
// optionally a version) and "DELETED" (files of other packages to hide, one per line: a package
// name and a file name). Lines are numbered from 1; blank lines are skipped. Pure.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace FS {

struct DependencyLine {
  int line;
  bool valid;  // one or two words
  std::string name;
  std::string version;  // empty: the highest version
};

struct DeletedLine {
  int line;
  bool valid;  // a package name and a file name
  std::string pakName;
  // The rest of the line after the package name and its blanks, trailing blanks included.
  std::string fileName;
};

std::vector<DependencyLine> ParseDependencies(std::string_view text);
std::vector<DeletedLine> ParseDeletedFiles(std::string_view text);

}  // namespace FS
