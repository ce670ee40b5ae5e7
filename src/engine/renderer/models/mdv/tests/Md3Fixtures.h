// Model descriptions the MD3 tests share.
#pragma once

#include "ModelDescription.h"

namespace Md3Fixtures {

// One surface of verts vertices in rows of 100 and triangles triangles over them.
inline ModelWriter::ModelDescription Grid(int verts, int triangles) {
  ModelWriter::ModelDescription model;
  model.surfaces.push_back({"big", "models/big", {}, {}});
  for (int v = 0; v < verts; v++)
    model.surfaces[0].vertices.push_back({0, 0, {{static_cast<float>(v % 100), v / 100.0f, 0}}});
  for (int t = 0; t < triangles; t++)
    model.surfaces[0].triangles.push_back({t % verts, (t + 1) % verts, (t + 2) % verts});
  return model;
}

}  // namespace Md3Fixtures
