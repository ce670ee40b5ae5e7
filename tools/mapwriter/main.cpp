// mapwriter <description> <output.bsp>: writes the BSP file of a map description (the format is
// described in DescriptionText.h; examples/ holds one), and its external lightmap files into the
// directory named after the output without its extension.
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "DescriptionText.h"
#include "WriterMain.h"

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> files;
  const int status = Tools::WriterMain<MapWriter::DescriptionError>(
      argc, argv, "mapwriter", "output.bsp", [&files](const std::string& text) {
        MapWriter::WrittenMap map = MapWriter::WriteMap(MapWriter::ParseDescription(text));
        files = std::move(map.files);
        return map.bsp;
      });
  if (status != 0 || files.empty()) return status;
  const std::filesystem::path directory = std::filesystem::path(argv[2]).replace_extension();
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    std::cerr << "mapwriter: cannot make " << directory.string() << "\n";
    return 1;
  }
  for (const auto& [name, bytes] : files) {
    const int written = Tools::WriteOutput("mapwriter", (directory / name).string(), bytes);
    if (written != 0) return written;
  }
  return 0;
}
