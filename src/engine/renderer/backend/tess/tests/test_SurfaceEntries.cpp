// The surface table's world, flare and sprite entries on a started renderer: what each writes into
// the batch or names of the buffers, and what a flare leaves in the flare list.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/MathMatrix.h"
#include "engine/renderer/backend/tess/SurfaceEntries.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/state/WorldSurfaces.h"
#include "engine/renderer/tests/RendererTestSupport.h"

namespace {

void NoDrawing() {}

// A surface record as the table takes it: by its first word.
template <typename T>
const int32_t* Record(const T& record) {
  return reinterpret_cast<const int32_t*>(&record);
}

// A face of two triangles over four vertices with distinct attributes.
struct TestFace {
  srfVert_t verts[4]{};
  int32_t triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
  srfTriangles_t record{};

  explicit TestFace(surfaceType_t type) {
    for (int i = 0; i < 4; ++i) {
      VectorSet(verts[i].xyz, float(i), float(2 * i), float(3 * i));
      verts[i].st[0] = 0.25f * float(i);
      verts[i].st[1] = 0.5f;
      verts[i].lightmap[0] = 0.125f;
      verts[i].lightmap[1] = 0.0625f * float(i);
      verts[i].qtangent[0] = int16_t(100 + i);
      verts[i].qtangent[3] = int16_t(-7);
      verts[i].color[0] = uint8_t(10 * i);
      verts[i].color[3] = 255;
    }
    record.surfaceType = type;
    record.numTriangles = 2;
    record.triangles = triangles;
    record.numVerts = 4;
    record.verts = verts;
  }

  // The same triangles as a grid record, said to lie in the generic quad's buffers.
  srfGrid_t GridInTheGenericBuffers() {
    srfGrid_t grid{};
    grid.surfaceType = SF_GRID;
    grid.numTriangles = record.numTriangles;
    grid.triangles = record.triangles;
    grid.numVerts = record.numVerts;
    grid.verts = record.verts;
    grid.vbo = rendererGlobals.genericVBO;
    grid.ibo = rendererGlobals.genericIBO;
    return grid;
  }
};

class SurfaceEntries : public TestSupport::RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    ASSERT_TRUE(Start());
    R_SyncRenderThread();
    backEnd.viewParms = {};
    backEnd.orientation = {};
    backEnd.currentEntity = nullptr;
  }
  void TearDown() override {
    Tess_Clear();
    for (const char* name : {"r_vboFaces", "r_vboCurves", "r_vboTriangles"}) Cvar_Set(name, "1");
    R_ClearFlares();
    RendererTest::TearDown();
  }

  // A view from the origin along GL's -z, 320 × 240 pixels.
  static void LookDownNegativeZ() {
    viewParameters_t& view = backEnd.viewParms;
    view.viewportWidth = 320;
    view.viewportHeight = 240;
    MatrixPerspectiveProjection(view.projectionMatrix, 90, 73.74f, 4, 4096);
    MatrixIdentity(backEnd.orientation.modelViewMatrix);
  }
};

TEST_F(SurfaceEntries, WorldSurfacesAreCopiedUnlessTheirBuffersHoldThem) {
  struct Case {
    surfaceType_t type;
    const char* cvar;
  };
  for (const Case& c : {Case{SF_FACE, "r_vboFaces"}, Case{SF_TRIANGLES, "r_vboTriangles"}}) {
    SCOPED_TRACE(c.cvar);
    TestFace face(c.type);
    Tess_Begin(NoDrawing, nullptr, nullptr, true, -1, 0);
    tessStream.numVertexes = 5;  // what the batch held before
    tessStream.numIndexes = 3;
    Tess_Surface(Record(face.record));
    ASSERT_EQ(tessStream.numVertexes, 9u);
    ASSERT_EQ(tessStream.numIndexes, 9u);
    const glIndex_t expected[6] = {5, 6, 7, 5, 7, 8};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tessStream.indexes[3 + i], expected[i]) << i;
    for (int v = 0; v < 4; ++v) {
      const shaderVertex_t& out = tessStream.verts[5 + v];
      const srfVert_t& in = face.verts[v];
      for (int i = 0; i < 3; ++i) EXPECT_EQ(out.xyz[i], in.xyz[i]);
      EXPECT_EQ(out.texCoords[0], in.st[0]);
      EXPECT_EQ(out.texCoords[1], in.st[1]);
      EXPECT_EQ(out.texCoords[2], in.lightmap[0]);
      EXPECT_EQ(out.texCoords[3], in.lightmap[1]);
      EXPECT_EQ(out.qtangents[0], in.qtangent[0]);
      EXPECT_EQ(out.qtangents[3], in.qtangent[3]);
      EXPECT_EQ(out.color[0], in.color[0]);
    }
    Tess_Clear();

    // With the world buffers: an index range and no vertex, unless the switch is off.
    face.record.vbo = rendererGlobals.genericVBO;
    face.record.ibo = rendererGlobals.genericIBO;
    face.record.firstIndex = 0;
    Tess_Begin(NoDrawing, nullptr, nullptr, true, -1, 0);
    Tess_Surface(Record(face.record));
    EXPECT_EQ(tessStream.numVertexes, 0u);
    ASSERT_EQ(tess.multiDrawPrimitives, 1);
    EXPECT_EQ(tess.multiDrawCounts[0], 6);
    Tess_Clear();
    Cvar_Set(c.cvar, "0");
    Tess_Begin(NoDrawing, nullptr, nullptr, true, -1, 0);
    Tess_Surface(Record(face.record));
    EXPECT_EQ(tess.multiDrawPrimitives, 0);
    EXPECT_EQ(tessStream.numVertexes, 4u);
    Tess_Clear();
  }
}

TEST_F(SurfaceEntries, GridsFollowTheCurveSwitch) {
  TestFace face(SF_GRID);
  const srfGrid_t grid = face.GridInTheGenericBuffers();
  Cvar_Set("r_vboCurves", "0");
  Tess_Begin(NoDrawing, nullptr, nullptr, true, -1, 0);
  Tess_Surface(Record(grid));
  EXPECT_EQ(tessStream.numVertexes, 4u);
  EXPECT_EQ(tessStream.numIndexes, 6u);
  EXPECT_EQ(tess.multiDrawPrimitives, 0);
}

// What each batch held when its iterator ran.
struct DrawnBatch {
  int ranges;
  uint32_t vertexes;
  bool operator==(const DrawnBatch&) const = default;
};
std::vector<DrawnBatch> drawnBatches;
void RecordingIterator() {
  drawnBatches.push_back({tess.multiDrawPrimitives, tessStream.numVertexes});
}

TEST_F(SurfaceEntries, RangesAndCopiedVertexesNeverShareABatch) {
  // The two triangles of the generic quad's index buffer, one face each.
  TestFace first(SF_FACE), second(SF_FACE);
  for (TestFace* face : {&first, &second}) {
    face->record.numTriangles = 1;
    face->record.vbo = rendererGlobals.genericVBO;
    face->record.ibo = rendererGlobals.genericIBO;
  }
  second.record.firstIndex = 3;
  TestFace vertexes(SF_GRID);
  const srfGrid_t grid = vertexes.GridInTheGenericBuffers();
  Cvar_Set("r_vboCurves", "0");

  drawnBatches.clear();
  Tess_Begin(RecordingIterator, nullptr, nullptr, true, -1, 0);
  Tess_Surface(Record(first.record));
  Tess_Surface(Record(second.record));
  Tess_Surface(Record(grid));
  Tess_Surface(Record(second.record));
  Tess_End();
  // The touching ranges became one; each change between the buffers and the copies drew.
  const std::vector<DrawnBatch> expected = {{1, 0}, {0, 4}, {1, 0}};
  EXPECT_EQ(drawnBatches, expected);
}

TEST_F(SurfaceEntries, ASpriteFacesTheViewerAndNothingAtTheEye) {
  frameEntity_t sprite{};
  sprite.e.reType = RT_SPRITE;
  sprite.e.radius = 8;
  for (uint8_t& c : sprite.e.shaderColor) c = 255;
  viewParameters_t& view = backEnd.viewParms;
  for (int i = 0; i < 3; ++i) view.camera.axis[i][i] = 1;
  backEnd.currentEntity = &sprite;
  int32_t entitySurface = SF_ENTITY;

  Tess_Begin(NoDrawing, nullptr, nullptr, true, -1, 0);
  Tess_Surface(&entitySurface);
  EXPECT_EQ(tessStream.numVertexes, 0u);

  // 100 units ahead: a square of side 16 across y and z.
  VectorSet(sprite.e.origin, 100, 0, 0);
  Tess_Surface(&entitySurface);
  ASSERT_EQ(tessStream.numVertexes, 4u);
  for (int v = 0; v < 4; ++v) {
    const float* xyz = tessStream.verts[v].xyz;
    EXPECT_FLOAT_EQ(xyz[0], 100);
    EXPECT_NEAR(std::abs(xyz[1]), 8, 1e-3);
    EXPECT_NEAR(std::abs(xyz[2]), 8, 1e-3);
  }
  // Turned by 45 degrees its corners lie on the axes.
  Tess_Clear();
  Tess_Begin(NoDrawing, nullptr, nullptr, true, -1, 0);
  sprite.e.rotation = 45;
  Tess_Surface(&entitySurface);
  ASSERT_EQ(tessStream.numVertexes, 4u);
  for (int v = 0; v < 4; ++v) {
    const float* xyz = tessStream.verts[v].xyz;
    EXPECT_NEAR(std::abs(xyz[1]) + std::abs(xyz[2]), 8 * std::sqrt(2.0f), 1e-3);
    EXPECT_NEAR(std::abs(xyz[1]) * std::abs(xyz[2]), 0, 1e-3);
  }
  // Other entity types have no geometry.
  Tess_Clear();
  Tess_Begin(NoDrawing, nullptr, nullptr, true, -1, 0);
  sprite.e.reType = RT_PORTALSURFACE;
  Tess_Surface(&entitySurface);
  EXPECT_EQ(tessStream.numVertexes, 0u);
}

TEST_F(SurfaceEntries, AFlareSeenIsRecordedOnceAndFacingAwayNot) {
  LookDownNegativeZ();
  srfFlare_t flare{SF_FLARE, {0, 0, -100}, {0, 0, 1}, {0.5f, 1, 0.25f}};
  Tess_Begin(NoDrawing, nullptr, nullptr, true, -1, 0);
  backEnd.frameCount = 7;
  backEnd.refdef.time = 5000;
  Tess_Surface(Record(flare));
  const flare_t* record = R_ActiveFlares();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->next, nullptr);
  EXPECT_EQ(record->addedFrame, 7);
  EXPECT_FALSE(record->visible);
  EXPECT_EQ(record->fadeTime, 3000);
  EXPECT_EQ(record->windowX, 160);
  EXPECT_EQ(record->windowY, 120);
  // Facing the viewer from near: full brightness.
  EXPECT_NEAR(record->color[0], 0.5f, 1e-4);
  EXPECT_NEAR(record->color[1], 1, 1e-4);
  EXPECT_NEAR(record->eyeZ, -99, 1e-3);
  EXPECT_EQ(tessStream.numVertexes, 0u);

  // The next frame finds the same record and keeps its fade time.
  backEnd.frameCount = 8;
  backEnd.refdef.time = 5016;
  Tess_Surface(Record(flare));
  EXPECT_EQ(R_ActiveFlares(), record);
  EXPECT_EQ(record->next, nullptr);
  EXPECT_EQ(record->fadeTime, 3000);
  EXPECT_EQ(record->addedFrame, 8);

  // Facing away, or off to the side of the view, it is not recorded.
  srfFlare_t away{SF_FLARE, {0, 0, -100}, {0, 0, -1}, {1, 1, 1}};
  srfFlare_t aside{SF_FLARE, {500, 0, -100}, {0, 0, 1}, {1, 1, 1}};
  Tess_Surface(Record(away));
  Tess_Surface(Record(aside));
  EXPECT_EQ(R_ActiveFlares(), record);
  EXPECT_EQ(record->next, nullptr);

  // Far away it dims: at 768 units half of the depth term is left.
  srfFlare_t far{SF_FLARE, {0, 0, -769}, {0, 0, 1}, {1, 1, 1}};
  Tess_Surface(Record(far));
  ASSERT_NE(R_ActiveFlares(), record);
  EXPECT_NEAR(R_ActiveFlares()->color[0], 0.5f + 0.25f, 1e-3);
}

}  // namespace
