/*
 * Prepares a surface's positions and tangent frames for its vertex buffer. Positions are scaled in
 * one pass; tangents are then built frame by frame, since the vertexes move while texture
 * coordinates and triangles stay the same. The two scratch arrays serve one frame at a time.
 */
#include "engine/renderer/models/mdv/Md3Vertexes.h"

#include <algorithm>

#include "engine/core/MathVector.h"
#include "engine/renderer/frontend/culling/Tangents.h"

void R_MD3VertexData(const md3Surface_t& surface, int numFrames, md3VertexData_t& out) {
  const std::size_t verts = static_cast<std::size_t>(surface.numVerts);
  out.positions.resize(surface.xyz.size());
  for (std::size_t i = 0; i < surface.xyz.size(); i++)
    out.positions[i] = surface.xyz[i] * kMd3PositionStorageScale;

  out.qtangents.resize(4 * verts * numFrames);
  std::vector<float> tangents(3 * verts);
  std::vector<float> binormals(3 * verts);
  for (int f = 0; f < numFrames; f++) {
    const float* xyz = &surface.xyz[3 * verts * f];
    // Clears the previous frame's sums, which would otherwise leak into this one.
    std::fill(tangents.begin(), tangents.end(), 0.0f);
    std::fill(binormals.begin(), binormals.end(), 0.0f);
    // Written as t + 2 < size because size - 2 would wrap to a huge number for an empty list.
    for (std::size_t t = 0; t + 2 < surface.triangles.size(); t += 3) {
      const int* tri = &surface.triangles[t];
      vec3_t tangent, binormal;
      R_CalcTangents(tangent, binormal, &xyz[3 * tri[0]], &xyz[3 * tri[1]], &xyz[3 * tri[2]],
                     &surface.st[2 * tri[0]], &surface.st[2 * tri[1]], &surface.st[2 * tri[2]]);
      for (int corner = 0; corner < 3; corner++)
        for (int k = 0; k < 3; k++) {
          tangents[3 * tri[corner] + k] += tangent[k];
          binormals[3 * tri[corner] + k] += binormal[k];
        }
    }
    for (std::size_t v = 0; v < verts; v++) {
      VectorNormalize(&tangents[3 * v]);
      VectorNormalize(&binormals[3 * v]);
      R_TBNToQTangents(&tangents[3 * v], &binormals[3 * v], &surface.normals[3 * (verts * f + v)],
                       &out.qtangents[4 * (verts * f + v)]);
    }
  }
}
