// Seeds of fuzz_SkeletalModel: the model writer's skeletal example as MD5 mesh text and as IQM, and
// a chain whose batches split at the target's bone limit.
#include <string>

#include "SkeletalExample.h"
#include "engine/core/tests/FuzzSupport.h"

int main(int argc, char** argv) {
  const std::string directory = FuzzSupport::SeedDirectory(argc, argv);
  const ModelWriter::SkeletalModel example = ModelWriter::ExampleSkeletalModel();
  FuzzSupport::WriteSeed(directory, "example.md5mesh", ModelWriter::WriteMd5Mesh(example));
  FuzzSupport::WriteSeed(directory, "example.iqm", ModelWriter::WriteIqm(example));
  // 100 root joints, a triangle on each: more bones than one batch holds.
  ModelWriter::SkeletalModel chain;
  ModelWriter::SkinnedMesh mesh{"chain", "models/chain", {}, {}};
  for (int j = 0; j < 100; j++) {
    chain.joints.push_back({"b" + std::to_string(j), -1, {{static_cast<float>(j), 0, 0}}});
    for (int corner = 0; corner < 3; corner++) {
      ModelWriter::SkinnedVertex vertex;
      vertex.position = {static_cast<float>(j), static_cast<float>(corner), 1};
      vertex.influences = {{j, 1}};
      mesh.vertices.push_back(vertex);
    }
    mesh.triangles.push_back({3 * j, 3 * j + 1, 3 * j + 2});
  }
  chain.meshes.push_back(mesh);
  FuzzSupport::WriteSeed(directory, "chain.md5mesh", ModelWriter::WriteMd5Mesh(chain));
  FuzzSupport::WriteSeed(directory, "chain.iqm", ModelWriter::WriteIqm(chain));
  return 0;
}
