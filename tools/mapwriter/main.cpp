// mapwriter <description> <output.bsp>: writes the BSP file of a map description (the format is
// described in DescriptionText.h; examples/ holds one).
#include "DescriptionText.h"
#include "WriterMain.h"

int main(int argc, char** argv) {
  return Tools::WriterMain<MapWriter::DescriptionError>(
      argc, argv, "mapwriter", "output.bsp", [](const std::string& text) {
        return MapWriter::WriteBsp(MapWriter::ParseDescription(text));
      });
}
