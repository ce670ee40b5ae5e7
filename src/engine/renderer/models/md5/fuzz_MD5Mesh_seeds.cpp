// Seeds of fuzz_MD5Mesh: the model writer's skeletal example as MD5 mesh text.
#include "SkeletalExample.h"
#include "engine/core/tests/FuzzSupport.h"

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  FuzzSupport::WriteSeed(directory, "example.md5mesh",
                         ModelWriter::WriteMd5Mesh(ModelWriter::ExampleSkeletalModel()));
  return 0;
}
