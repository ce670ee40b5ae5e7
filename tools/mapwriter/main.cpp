// mapwriter <description> <output.bsp>: writes the BSP file of a map description (the format is
// described in DescriptionText.h; examples/ holds one).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "DescriptionText.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mapwriter <description> <output.bsp>\n";
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::cerr << "mapwriter: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream text;
  text << input.rdbuf();

  std::string bsp;
  try {
    bsp = MapWriter::WriteBsp(MapWriter::ParseDescription(text.str()));
  } catch (const MapWriter::DescriptionError& error) {
    std::cerr << "mapwriter: " << argv[1] << ": " << error.what() << "\n";
    return 1;
  }

  // Written beside the target first, so that a failed write leaves no half file in its place.
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream output(temporary, std::ios::binary | std::ios::trunc);
    output.write(bsp.data(), static_cast<std::streamsize>(bsp.size()));
    output.close();
    if (!output) {
      std::cerr << "mapwriter: cannot write " << temporary << "\n";
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::cerr << "mapwriter: cannot write " << argv[2] << "\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
