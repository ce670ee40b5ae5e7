// Seeds of fuzz_MD5Animation: the model writer's skeletal example's animation.
#include "SkeletalExample.h"
#include "engine/core/tests/FuzzSupport.h"

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  const ModelWriter::SkeletalModel model = ModelWriter::ExampleSkeletalModel();
  FuzzSupport::WriteSeed(directory, "wave.md5anim",
                         ModelWriter::WriteMd5Anim(model, model.animations[0]));
  return 0;
}
