// Writes program cache files the checks accept, of several binary lengths, into the corpus
// folder.
#include <fstream>
#include <string>

#include "engine/renderer/glsl/tests/CacheFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) return 1;
  for (std::size_t length : {0, 1, 64, 300}) {
    std::ofstream(std::string(argv[1]) + "/cache_" + std::to_string(length) + ".bin",
                  std::ios::binary)
        << GLSLTest::CacheFile(length);
  }
  return 0;
}
