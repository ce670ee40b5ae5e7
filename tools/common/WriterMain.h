// The writer tools' main: "<tool> <description> <output>", the description read as text and
// turned into the output's bytes by the tool's writer.
#pragma once

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace Tools {

// Written beside the target first, so that a failed write leaves no half file in its place.
inline int WriteOutput(const char* tool, const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp";
  {
    std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
    output.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    output.close();
    if (!output) {
      std::cerr << tool << ": cannot write " << temporary << "\n";
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::cerr << tool << ": cannot write " << path << "\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}

// Returns the exit code: 0; 1 for an unreadable or refused description or a failed write; 2 for
// a wrong command line. Error is what the writer throws for a description it refuses.
template <typename Error, typename Write>
int WriterMain(int argc, char** argv, const char* tool, const char* outputName, Write write) {
  if (argc != 3) {
    std::cerr << "usage: " << tool << " <description> <" << outputName << ">\n";
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::cerr << tool << ": cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << input.rdbuf();

  std::string bytes;
  try {
    bytes = write(text.str());
  } catch (const Error& error) {
    std::cerr << tool << ": " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  return WriteOutput(tool, argv[2], bytes);
}

}  // namespace Tools
