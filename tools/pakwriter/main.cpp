// pakwriter <output.cvk> <member> <file> [<member> <file>...]: writes a package holding each file
// under its member name.
#include <iostream>
#include <vector>

#include "PakWriter.h"

int main(int argc, char** argv) {
  if (argc < 4 || argc % 2 != 0) {
    std::cerr << "usage: pakwriter <output.cvk> <member> <file> [<member> <file>...]\n";
    return 2;
  }
  std::vector<PakWriter::Member> members;
  for (int i = 2; i < argc; i += 2) members.push_back({argv[i], argv[i + 1]});
  try {
    PakWriter::WritePak(argv[1], members);
  } catch (const PakWriter::PakError& error) {
    std::cerr << "pakwriter: " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
