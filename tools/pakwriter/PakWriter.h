// Package files written from files on disk: zip archives whose members come in the order given,
// deflated, as regular Unix files with one fixed date, so that the same inputs always give the same
// bytes and the same package checksum.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace PakWriter {

struct Member {
  std::string name;    // inside the package, "/"-separated
  std::string source;  // the file on disk that holds its contents
};

class PakError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes the package at path (a "name_version.cvk" file name), replacing an older one only once
// the new one is whole. Refuses what the engine would not load as written: a file name that is no
// versioned package name, member names that fail the engine's file-name rule or that repeat when
// letter case is ignored, and sources that are not readable regular files.
void WritePak(const std::string& path, const std::vector<Member>& members);

}  // namespace PakWriter
