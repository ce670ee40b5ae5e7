// Writes the test family's GLSL files, texts with and without inserts, into the corpus folder.
#include <fstream>
#include <string>

#include "engine/renderer/glsl/tests/TestPrograms.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  for (const auto& [name, text] : GLSLTest::TestFamilyFiles()) {
    std::ofstream(std::string(argv[1]) + "/" + name, std::ios::binary) << text;
  }
  return 0;
}
