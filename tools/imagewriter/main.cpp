// Writes the 2D images of the base packages as PNG files.
// Usage: imagewriter characters <font file> <output.png>
//        imagewriter solid <width> <height> <rrggbbaa> <output.png>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "CharacterSheet.h"

namespace {

// rgba must hold width * height * 4 bytes, top row first. The row stride of 0 tells libpng that
// the rows follow each other without padding. The structure starts zeroed, as libpng requires.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
}

// Returns 2, so a wrong command line can be told from a failure to render or write, which exits
// with 1.
int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s characters <font file> <output.png>\n"
               "       %s solid <width> <height> <rrggbbaa> <output.png>\n",
               program, program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  std::vector<uint8_t> rgba;
  int width = 0;
  int height = 0;
  std::string output;
  if (command == "characters" && argc == 4) {
    std::string error;
    rgba = ImageWriter::RenderCharacterSheet(argv[2], error);
    // A rendered sheet is never empty, so emptiness alone marks the failure.
    if (rgba.empty()) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
      return 1;
    }
    width = ImageWriter::kSheetWidth;
    height = ImageWriter::kSheetHeight;
    output = argv[3];
  } else if (command == "solid" && argc == 6) {
    width = std::atoi(argv[2]);
    height = std::atoi(argv[3]);
    const unsigned long colour = std::strtoul(argv[4], nullptr, 16);
    // std::atoi gives 0 for text that is no number, so that ends here too.
    if (width <= 0 || height <= 0) return Usage(argv[0]);
    for (int i = 0; i < width * height; ++i) {
      // Highest byte first gives the order R, G, B, A: "ff800040" becomes ff, 80, 00, 40.
      for (int shift = 24; shift >= 0; shift -= 8) rgba.push_back(uint8_t(colour >> shift));
    }
    output = argv[5];
  } else {
    return Usage(argv[0]);
  }
  if (!WritePng(output, width, height, rgba)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output.c_str());
    return 1;
  }
  return 0;
}
