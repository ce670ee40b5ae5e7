/*
 * Checks the vertex data that R_MD3VertexData makes from a surface of two frames: positions scaled
 * by 1/512 and one packed tangent frame per vertex and frame. The square is written and read back
 * as a real MD3 file first, so its normals are the decoded ones. Expected tangent frames go
 * through the same R_TBNToQTangents, so the test is about the vectors chosen and not about their
 * packing.
 */
#include <gtest/gtest.h>

#include <string>

#include "DescriptionText.h"
#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/models/mdv/Md3Vertexes.h"

namespace {

// A square in the xy plane with s along x and t along y; in frame 1 it stands in the xz plane.
md3Level_t Square() {
  const std::string md3 = ModelWriter::WriteMd3(ModelWriter::ParseDescription(R"(
frames 2
surface square models/square
vert 0 0    0 0 0      0 0 0
vert 1 0    16 0 0     16 0 0
vert 1 1    16 16 0    16 0 16
vert 0 1    0 16 0     0 0 16
vert 0 0    511.984375 -512 0   0 0 0
tri 0 2 1
tri 0 3 2
)"));
  md3Level_t level;
  // An ASSERT can't be used in a function that returns a value, so the caller asserts the surface
  // count before indexing.
  EXPECT_EQ(R_ReadMD3({reinterpret_cast<const uint8_t*>(md3.data()), md3.size()}, "square", level),
            md3Read_t::OK);
  return level;
}

std::vector<int16_t> Packed(const vec3_t tangent, const vec3_t binormal, const float* normal) {
  std::vector<int16_t> q(4);
  R_TBNToQTangents(tangent, binormal, normal, q.data());
  return q;
}

TEST(Md3Vertexes, ScalesPositionsAndPacksEachFramesTangents) {
  const md3Level_t level = Square();
  ASSERT_EQ(level.surfaces.size(), 1u);
  const md3Surface_t& square = level.surfaces[0];
  md3VertexData_t data;
  R_MD3VertexData(square, level.numFrames, data);

  // Values run by vertex, then by frame. Vertex 2 of frame 1 starts at 3 * (5 + 2) = 21, and its z
  // of 16 becomes 16 / 512 = 0.03125.
  ASSERT_EQ(data.positions.size(), 3u * 5 * 2);
  EXPECT_FLOAT_EQ(data.positions[3 * 1], 16.0f / 512);
  EXPECT_FLOAT_EQ(data.positions[3 * 4], 511.984375f / 512);
  EXPECT_FLOAT_EQ(data.positions[3 * 4 + 1], -1);
  EXPECT_FLOAT_EQ(data.positions[3 * (5 + 2) + 2], 16.0f / 512);

  ASSERT_EQ(data.qtangents.size(), 4u * 5 * 2);
  const vec3_t x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
  for (int v = 0; v < 4; v++) {
    const std::vector<int16_t> frame0(&data.qtangents[4 * v], &data.qtangents[4 * v + 4]);
    EXPECT_EQ(frame0, Packed(x, y, &square.normals[3 * v])) << v;
    const std::vector<int16_t> frame1(&data.qtangents[4 * (5 + v)],
                                      &data.qtangents[4 * (5 + v) + 4]);
    EXPECT_EQ(frame1, Packed(x, z, &square.normals[3 * (5 + v)])) << v;
  }
  // A vertex of no triangle has zero tangents: only its normal is packed.
  const vec3_t zero = {0, 0, 0};
  const std::vector<int16_t> lone(&data.qtangents[4 * 4], &data.qtangents[4 * 4 + 4]);
  EXPECT_EQ(lone, Packed(zero, zero, &square.normals[3 * 4]));
}

}  // namespace
