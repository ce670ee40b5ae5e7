// Seeds of fuzz_IQMModel: the model writer's skeletal example, with and without its animation and
// a custom vertex array.
#include "SkeletalExample.h"
#include "engine/core/tests/FuzzSupport.h"

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  FuzzSupport::WriteSeed(directory, "example.iqm", ModelWriter::WriteIqm(model));
  model.animations.clear();
  model.customArray = true;
  FuzzSupport::WriteSeed(directory, "static.iqm", ModelWriter::WriteIqm(model));
  return 0;
}
