// Vertex-animated mesh surfaces in the batch on a started renderer: the CPU path's blend of the
// entity's two frames, and the GPU path's buffers, counts and frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/ModelSurfaces.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

// What the last batch drawn held.
struct Drawn {
  int batches = 0;
  uint32_t vertexes = 0;
  uint32_t indexes = 0;
  bool animated = false;
  VBO* vbo = nullptr;
};
Drawn drawn;
// Passed to Tess_Begin in place of a drawing iterator: it issues no draw call and copies the state
// as it stands when the batch is flushed. The counts must be taken here, because the stream is
// empty again once the surface call returns.
void CountingIterator() {
  ++drawn.batches;
  drawn.vertexes = tessStream.numVertexes;
  drawn.indexes = tessStream.numIndexes;
  drawn.animated = tess.vboVertexAnimation;
  drawn.vbo = glState.currentVBO;
}

// A triangle whose frame 1 is frame 0 moved by (8, 0, 4) and whose normals turn from +z to +x.
struct Triangle {
  // Indexed by frame, vertex and component, and contiguous, so the surface can take a single
  // pointer to the first float with frame 1 starting nine floats in.
  float xyz[2][3][3] = {{{0, 0, 0}, {16, 0, 0}, {0, 16, 0}}, {{8, 0, 4}, {24, 0, 4}, {8, 16, 4}}};
  float normals[2][3][3] = {{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}};
  float st[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  int32_t triangles[1][3] = {{0, 2, 1}};
  mdvModel_t model{};
  mdvSurface_t surface{};
  // The surface points into this same object's arrays and model. A copied or moved Triangle would
  // still refer to the source's members, so it is used where it was built.
  Triangle() {
    model.numFrames = 2;
    surface.surfaceType = kSurfaceMDV;
    surface.numVerts = 3;
    surface.xyz = &xyz[0][0][0];
    surface.normals = &normals[0][0][0];
    surface.st = &st[0][0];
    surface.numTriangles = 1;
    surface.triangles = triangles;
    surface.model = &model;
  }
};

class MdvSurfaces : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
    R_SyncRenderThread();
    drawn = {};
    backEnd.currentEntity = &entity_;
  }
  // The CPU test ends with its last batch still open, so the batch is dropped first. The buffers
  // are unbound and the entity pointer cleared before the renderer and the fixture's entity go
  // away.
  void TearDown() override {
    Tess_Clear();
    R_BindNullVBO();
    R_BindNullIBO();
    backEnd.currentEntity = nullptr;
    RendererTest::TearDown();
  }

  // The weight is the share of the previous frame: 0 shows the current frame alone, 1 the previous
  // one alone.
  void Frames(int frame, int previous, float weight) {
    entity_.e.frame = frame;
    entity_.e.previousFrame = previous;
    entity_.e.previousFrameWeight = weight;
  }

  frameEntity_t entity_{};
};

TEST_F(MdvSurfaces, TheCPUPathBlendsTheEntitysFrames) {
  Triangle triangle;
  struct Case {
    int frame, previous;
    float weight;
    float x0, z0;  // of vertex 0
  };
  // For frame 1, previous 0 and weight 0.25, vertex 0 has x = 0.75 * 8 + 0.25 * 0 = 6 and z = 0.75
  // * 4 = 3. Frames 5 and -3 become 1 and 0, so an even blend gives 4 and 2.
  const Case cases[] = {
      {1, 0, 0, 8, 4},     {1, 0, 1, 0, 0},    {1, 0, 0.25f, 6, 3},
      {0, 1, 0.25f, 2, 1}, {1, 1, 0.5f, 8, 4},  // equal frames: unblended
      {5, -3, 0.5f, 4, 2},                      // frames outside the model clamped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame) + " " + std::to_string(c.previous) + " " +
                 std::to_string(c.weight));
    Frames(c.frame, c.previous, c.weight);
    Tess_Begin(CountingIterator, nullptr, nullptr, false, -1, 0);
    // A vertex already in the batch: the surface's indexes follow it.
    tessStream.numVertexes = 1;
    Tess_Surface(&triangle.surface.surfaceType);
    ASSERT_EQ(tessStream.numVertexes, 4u);
    ASSERT_EQ(tessStream.numIndexes, 3u);
    // The triangle's 0, 2, 1 are each raised by the one vertex already there, giving 1, 3, 2 with
    // the winding kept.
    EXPECT_EQ(tessStream.indexes[0], 1u);
    EXPECT_EQ(tessStream.indexes[1], 3u);
    EXPECT_EQ(tessStream.indexes[2], 2u);
    const shaderVertex_t& v0 = tessStream.verts[1];
    EXPECT_FLOAT_EQ(v0.xyz[0], c.x0);
    EXPECT_FLOAT_EQ(v0.xyz[1], 0);
    EXPECT_FLOAT_EQ(v0.xyz[2], c.z0);
    EXPECT_FLOAT_EQ(tessStream.verts[3].texCoords[1], 1);
    Tess_Clear();
  }

  // The tangent frame of a blended normal: half-way between +z and +x, normalised.
  Frames(1, 0, 0.5f);
  Tess_Begin(CountingIterator, nullptr, nullptr, false, -1, 0);
  Tess_Surface(&triangle.surface.surfaceType);
  // Both frames have the same edges, so blending leaves s growing along +x and t along +y; only
  // the normal changes.
  const vec3_t tangent = {1, 0, 0}, binormal = {0, 1, 0};
  const float half = std::sqrt(0.5f);
  const vec3_t normal = {half, 0, half};
  int16_t expected[4];
  R_TBNToQTangents(tangent, binormal, normal, expected);
  for (int k = 0; k < 4; k++) EXPECT_NEAR(tessStream.verts[0].qtangents[k], expected[k], 2) << k;
}

TEST_F(MdvSurfaces, TheGPUPathDrawsTheBuffersAtOnceBetweenTheEntitysFrames) {
  const float positions[2][3][3] = {};
  const attributeSource_t sources[] = {
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, positions, 3, 12, ATTR_OPTION_HAS_FRAMES}};
  const glIndex_t indexes[3] = {0, 1, 2};
  // The index buffer starts out null: the first surface call must then neither draw nor add
  // indexes. The vertex buffer holds three vertices in each of two frames, which makes 0 and 1 the
  // valid frames.
  srfVBOMDVMesh_t mesh{kSurfaceVBOMDVMesh,
                       nullptr,
                       nullptr,
                       3,
                       3,
                       R_CreateStaticVBO("mdv_VBO", sources, 3, 2),
                       nullptr};
  // One begin serves all the cases below, since each surface call flushes by itself without
  // Tess_End.
  Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
  Tess_Surface(&mesh.surfaceType);
  EXPECT_EQ(drawn.batches, 0);
  EXPECT_EQ(tessStream.numIndexes, 0u);

  mesh.ibo = R_CreateStaticIBO("mdv_IBO", indexes, 3);
  struct Case {
    int frame, previous;
    float weight, interpolation;
  };
  // The interpolation is the old frame's weight: attr_Position2 reads the old frame.
  const Case cases[] = {{1, 0, 0.25f, 0.25f},
                        {1, 1, 0.25f, 0},
                        {0, 1, 1, 1},
                        {7, -2, 0.5f, 0.5f}};  // frames past the buffer's clamped
  for (const Case& c : cases) {
    Frames(c.frame, c.previous, c.weight);
    // Cleared for each case so that a batch count of 1 belongs to this surface call alone.
    drawn = {};
    Tess_Surface(&mesh.surfaceType);
    EXPECT_EQ(drawn.batches, 1);
    EXPECT_EQ(drawn.vertexes, 3u);
    EXPECT_EQ(drawn.indexes, 3u);
    EXPECT_TRUE(drawn.animated);
    EXPECT_EQ(drawn.vbo, mesh.vbo);
    EXPECT_FLOAT_EQ(glState.vertexAttribsInterpolation, c.interpolation);
    EXPECT_EQ(glState.vertexAttribsNewFrame, std::clamp(c.frame, 0, 1));
    EXPECT_EQ(glState.vertexAttribsOldFrame, std::clamp(c.previous, 0, 1));
    EXPECT_EQ(tessStream.numIndexes, 0u);
  }
}

}  // namespace
