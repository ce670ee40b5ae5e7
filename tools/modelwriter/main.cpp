// modelwriter <description> <output.md3>: writes the MD3 file of a model description (the format
// is described in DescriptionText.h; examples/ holds one).
#include "DescriptionText.h"
#include "WriterMain.h"

int main(int argc, char** argv) {
  return Tools::WriterMain<ModelWriter::DescriptionError>(
      argc, argv, "modelwriter", "output.md3", [](const std::string& text) {
        return ModelWriter::WriteMd3(ModelWriter::ParseDescription(text));
      });
}
