// Seeds of fuzz_MD3File and fuzz_MD3Level: the model writer's example, and a model of one frame
// with no tags.
#include <fstream>
#include <sstream>
#include <string>

#include "DescriptionText.h"
#include "engine/core/tests/FuzzSupport.h"

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  std::ifstream example(CORVEX_SOURCE_DIR "/tools/modelwriter/examples/two_frames.model");
  std::ostringstream text;
  text << example.rdbuf();
  FuzzSupport::WriteSeed(directory, "two_frames.md3",
                         ModelWriter::WriteMd3(ModelWriter::ParseDescription(text.str())));
  FuzzSupport::WriteSeed(directory, "one_frame.md3",
                         ModelWriter::WriteMd3(ModelWriter::ParseDescription(
                             "surface Tri_1 models/tri\nvert 0 0 0 0 0\nvert 1 0 8 0 0\n"
                             "vert 0 1 0 8 0\ntri 0 2 1\n")));
  return 0;
}
