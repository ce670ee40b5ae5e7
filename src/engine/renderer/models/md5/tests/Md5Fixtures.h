// MD5 models for the batch tests: one root joint per bone and a fan of triangles over them.
#pragma once

#include <string>
#include <vector>

#include "SkeletalDescription.h"

namespace Md5Fixtures {

// Triangle t of one mesh weighted to bones[t] (a quarter each), dealt out over its corners so that
// no vertex has more than four weights.
inline ModelWriter::SkeletalModel Fan(int joints, const std::vector<std::vector<int>>& bones) {
  ModelWriter::SkeletalModel model;
  for (int j = 0; j < joints; j++)
    model.joints.push_back({"b" + std::to_string(j), -1, {{static_cast<float>(j), 0, 0}}});
  ModelWriter::SkinnedMesh mesh{"fan", "models/fan", {}, {}};
  for (std::size_t t = 0; t < bones.size(); t++) {
    for (int corner = 0; corner < 3; corner++) {
      ModelWriter::SkinnedVertex vertex;
      vertex.position = {static_cast<float>(t), static_cast<float>(corner), 1};
      vertex.s = static_cast<float>(corner);
      vertex.t = static_cast<float>(corner == 2);
      for (std::size_t k = corner; k < bones[t].size(); k += 3)
        vertex.influences.push_back({bones[t][k], 0.25f});
      mesh.vertices.push_back(vertex);
    }
    const int first = static_cast<int>(3 * t);
    mesh.triangles.push_back({first, first + 1, first + 2});
  }
  model.meshes.push_back(mesh);
  return model;
}

}  // namespace Md5Fixtures
