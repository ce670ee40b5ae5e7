// The tessellator's batch on a started renderer: its limits, the merging of index ranges, the
// multi-draw of ranges beyond the start of a buffer, and the instant quad.
#include <gtest/gtest.h>

#include "engine/core/System.h"
#include "engine/renderer/backend/tess/Autosprite.h"
#include "engine/renderer/backend/tess/QuadStamps.h"
#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/buffers/VertexBuffers.h"
#include "engine/renderer/buffers/VertexLayout.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/frontend/culling/Tangents.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/glsl/programs/Programs.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/RendererTestSupport.h"
#include "engine/renderer/tests/StreamingTestSupport.h"

namespace {

using TestSupport::RgbImage;

// glMultiDrawElements reads an array of pointers.
static_assert(sizeof(tess.multiDrawIndexes[0]) == sizeof(void*));

// Counts the batches Tess_End draws and what each held.
struct Drawn {
  int batches = 0;
  int ranges = 0;
  int vertexes = 0;
};
Drawn drawn;
void CountingIterator() {
  ++drawn.batches;
  drawn.ranges = tess.multiDrawPrimitives;
  drawn.vertexes = int(tessStream.numVertexes);
}

// Draws the batch from the streaming buffers with the vertex colours of a program of the test's.
ShaderProgram* colorProgram = nullptr;
void VertexColorIterator() {
  ++drawn.batches;
  Tess_UpdateVBOs();
  GL_BindProgram(colorProgram);
  R_BindVBO(tessStream.vbo);
  R_BindIBO(tessStream.ibo);
  GL_VertexAttribPointers(ATTR_POSITION | ATTR_COLOR);
  Tess_DrawElements();
}

// Two quads side by side in device coordinates: red on the left, green on the right, six indexes
// each.
struct TwoQuads {
  VBO* vbo;
  IBO* ibo;
};
TwoQuads MakeTwoQuads() {
  static constexpr float kPositions[8][3] = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0},
                                             {0, -1, 0},  {1, -1, 0}, {1, 1, 0}, {0, 1, 0}};
  static constexpr float kTexCoords[8][2] = {};
  static constexpr uint8_t kColors[8][4] = {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255},
                                            {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255},
                                            {0, 255, 0, 255}, {0, 255, 0, 255}};
  static constexpr glIndex_t kIndexes[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
  const attributeSource_t sources[] = {
      {ATTR_INDEX_POSITION, GL_FLOAT, GL_FLOAT, kPositions, 3, sizeof(kPositions[0]), 0},
      {ATTR_INDEX_TEXCOORD, GL_FLOAT, GL_FLOAT, kTexCoords, 2, sizeof(kTexCoords[0]), 0},
      {ATTR_INDEX_COLOR, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, kColors, 4, sizeof(kColors[0]),
       ATTR_OPTION_NORMALIZE},
  };
  return {R_CreateStaticVBO("twoQuads_VBO", sources, 8, 1),
          R_CreateStaticIBO("twoQuads_IBO", kIndexes, 12)};
}

// A quad stamp, the autosprite mode it goes through, and its corners afterwards.
struct AutospriteCase {
  const char* label;
  int mode;
  vec4_t quad[4];
  float expected[4][3];
};

// A shader of the white image, with the back end's camera at the origin looking down +x.
shader_t* AutospriteShaderLookingDownX(const char* name) {
  viewParameters_t& view = backEnd.viewParms;
  view = {};
  for (int axis = 0; axis < 3; ++axis) view.camera.axis[axis][axis] = 1.0f;
  return R_GetShaderByHandle(RE_RegisterShaderFromImage(name, rendererGlobals.whiteImage));
}

// One quad stamp through the shader's autosprite deform in that mode, vertex by vertex.
void ExpectAutosprite(shader_t* shader, int mode, const vec4_t quad[4],
                      const float expected[4][3]) {
  const vec4_t white = {1, 1, 1, 1};
  shader->autoSpriteMode = mode;
  Tess_Begin(CountingIterator, shader, nullptr, true, -1, 0);
  ASSERT_EQ(tessStream.verts, tessStream.vertsBuffer);
  Tess_AddQuadStampExt2(quad, white);
  Tess_AutospriteDeform(mode);
  ASSERT_EQ(tessStream.numVertexes, 4u);
  ASSERT_EQ(tessStream.numIndexes, 6u);
  for (int v = 0; v < 4; ++v) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(tessStream.verts[v].xyz[i], expected[v][i], 1e-4) << v << " " << i;
    }
  }
  Tess_Clear();
}

// Every case in each streaming mode: the batch writes into what the mode maps.
class Tessellator : public TestSupport::StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    R_SyncRenderThread();
    drawn = {};
  }
  void TearDown() override {
    Tess_Clear();
    R_BindNullVBO();
    R_BindNullIBO();
    StreamingTest::TearDown();
  }

  // The vertex colour alone, through the identity projection.
  static void BindVertexColorProgram() {
    matrix_t identity;
    MatrixIdentity(identity);
    GL_LoadProjectionMatrix(identity);
    GL_LoadModelViewMatrix(identity);
    GL_State(GLS_DEPTHTEST_DISABLE);
    GL_Cull(CT_TWO_SIDED);
    GLShader_generic2D& program = *gl_generic2DShader;
    program.BindProgram(0);
    program.u_ColorModulate::SetUniform_ColorModulate(5, 3, false, 1.0f);
    program.u_Color::SetValue(0.0f, 0.0f, 0.0f, 0.0f);
    program.u_AlphaThreshold::SetValue(1.5f);
    program.u_TextureMatrix::SetValue(false, identity);
    program.u_ModelMatrix::SetValue(false, identity);
    program.u_ModelViewProjectionMatrix::SetValue(
        false, glState.modelViewProjectionMatrix[glState.stackIndex]);
    program.u_ColorMap::SetValueBindless(GL_BindToTMU(0, rendererGlobals.whiteImage));
  }

  ::testing::AssertionResult WindowMatches(const RgbImage& expected, const char* label) {
    return TestSupport::ImagesMatch(TestSupport::ReadWindow(expected.width, expected.height),
                                    expected, {}, testing::TempDir(), label);
  }
};

TEST_P(Tessellator, RangesOfOnePairMergeInEitherOrder) {
  TwoQuads quads = MakeTwoQuads();
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
    Tess_AddMultiDrawRange(quads.vbo, quads.ibo, 6, reversed ? 6 : 0);
    Tess_AddMultiDrawRange(quads.vbo, quads.ibo, 6, reversed ? 0 : 6);
    ASSERT_EQ(tess.multiDrawPrimitives, 1);
    EXPECT_EQ(tess.multiDrawCounts[0], 12);
    EXPECT_EQ(tess.multiDrawFirstIndexes[0], 0u);
    EXPECT_EQ(tess.multiDrawIndexes[0], nullptr);
    Tess_Clear();
  }

  // A gap keeps two ranges; another pair draws what was collected and starts again.
  Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
  Tess_AddMultiDrawRange(quads.vbo, quads.ibo, 3, 0);
  Tess_AddMultiDrawRange(quads.vbo, quads.ibo, 3, 6);
  EXPECT_EQ(tess.multiDrawPrimitives, 2);
  EXPECT_EQ(tess.multiDrawIndexes[1], reinterpret_cast<const void*>(uintptr_t(24)));
  srfVBOMesh_t quad = R_GenericQuadSurface();
  Tess_Surface(&quad.surfaceType);
  EXPECT_EQ(drawn.batches, 1);
  EXPECT_EQ(drawn.ranges, 2);
  EXPECT_EQ(tess.multiDrawPrimitives, 1);
  EXPECT_EQ(glState.currentVBO, rendererGlobals.genericVBO);
}

TEST_P(Tessellator, AFullRangeListIsDrawnAndBegunAgain) {
  TwoQuads quads = MakeTwoQuads();
  Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
  // Ranges with gaps never merge.
  for (int i = 0; i <= kMaxMultiDrawPrimitives; ++i) {
    Tess_AddMultiDrawRange(quads.vbo, quads.ibo, 1, 2 * i);
  }
  EXPECT_EQ(drawn.batches, 1);
  EXPECT_EQ(drawn.ranges, kMaxMultiDrawPrimitives);
  EXPECT_EQ(tess.multiDrawPrimitives, 1);
  EXPECT_EQ(tess.multiDrawFirstIndexes[0], uint32_t(2 * kMaxMultiDrawPrimitives));
}

TEST_P(Tessellator, TheBatchLimits) {
  Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
  tessStream.numVertexes = 9998;
  tessStream.numIndexes = 3;
  Tess_CheckOverflow(1, 0);
  EXPECT_EQ(drawn.batches, 0);
  tessStream.numVertexes = 9999;
  Tess_CheckOverflow(1, 0);
  // The full batch was drawn and a new one begun.
  EXPECT_EQ(drawn.batches, 1);
  EXPECT_EQ(drawn.vertexes, 9999);
  EXPECT_EQ(tessStream.numVertexes, 0u);
  EXPECT_NE(tessStream.verts, nullptr);

  EXPECT_THROW(Tess_CheckOverflow(10000, 0), Sys::DropErr);
  Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
  EXPECT_THROW(Tess_CheckOverflow(0, 60000), Sys::DropErr);
  Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
  Tess_CheckOverflow(0, 59999);
  EXPECT_EQ(drawn.batches, 1);
}

TEST_P(Tessellator, AnEmptyBatchEndsUntouched) {
  Tess_Begin(CountingIterator, nullptr, nullptr, true, -1, 0);
  shaderVertex_t* verts = tessStream.verts;
  tessStream.numVertexes = 3;  // vertices without indexes draw nothing
  Tess_End();
  EXPECT_EQ(drawn.batches, 0);
  EXPECT_EQ(tessStream.verts, verts);
  EXPECT_EQ(tessStream.numVertexes, 3u);
}

TEST_P(Tessellator, RangesBeyondTheStartAreDrawn) {
  TwoQuads quads = MakeTwoQuads();
  const int w = glConfig.vidWidth, h = glConfig.vidHeight;
  struct Case {
    const char* label;
    int count, first;
    bool left, right;
  };
  for (const Case& c : {Case{"right", 6, 6, false, true}, Case{"both", 12, 0, true, true},
                        Case{"left", 6, 0, true, false}}) {
    SCOPED_TRACE(c.label);
    GL_ClearColor(0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Tess_Begin(Tess_StageIteratorNonDrawing, nullptr, nullptr, true, -1, 0);
    Tess_AddMultiDrawRange(quads.vbo, quads.ibo, c.count, c.first);
    BindVertexColorProgram();
    gl_generic2DShader->SetVertexAttribPointers();
    Tess_DrawElements();
    Tess_Clear();
    RgbImage expected(w, h, 0x0000ff);
    if (c.left) expected.Fill(0, 0, w / 2, h, 0xff0000);
    if (c.right) expected.Fill(w / 2, 0, w - w / 2, h, 0x00ff00);
    EXPECT_TRUE(WindowMatches(expected, c.label));
  }
}

TEST_P(Tessellator, TheInstantQuadCoversItsRectangle) {
  const int w = glConfig.vidWidth, h = glConfig.vidHeight;
  GL_ClearColor(0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  BindVertexColorProgram();
  // The unit quad spans -1..1: centre 0.5, half size 0.5 is the right half.
  Tess_InstantQuad(*gl_generic2DShader, 0.5f, 0.0f, 0.5f, 1.0f);
  EXPECT_EQ(tess.multiDrawPrimitives, 0);
  RgbImage expected(w, h, 0);
  expected.Fill(w / 2, 0, w - w / 2, h, 0xffffff);
  EXPECT_TRUE(WindowMatches(expected, "instant-quad"));
}

TEST_P(Tessellator, AScenePolygonIsDrawnThroughTheColourIterator) {
  const int w = glConfig.vidWidth, h = glConfig.vidHeight;
  qhandle_t handle = RE_RegisterShaderFromImage("test/polygon", rendererGlobals.whiteImage);
  ASSERT_NE(handle, 0);
  matrix_t identity;
  MatrixIdentity(identity);
  GL_LoadProjectionMatrix(identity);
  GL_LoadModelViewMatrix(identity);
  backEnd.projection2D = false;
  GL_ClearColor(0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  // A fan over the left half in the vertex colour, with its tangent frames computed; a polygon
  // of two vertices adds nothing.
  polyVert_t verts[4] = {{{-1, -1, 0}, {0, 0}, {255, 255, 0, 255}},
                         {{0, -1, 0}, {1, 0}, {255, 255, 0, 255}},
                         {{0, 1, 0}, {1, 1}, {255, 255, 0, 255}},
                         {{-1, 1, 0}, {0, 1}, {255, 255, 0, 255}}};
  srfPoly_t polygon{SF_POLY, handle, 4, 0, verts};
  srfPoly_t line{SF_POLY, handle, 2, 0, verts};
  Tess_Begin(Tess_StageIteratorColor, R_GetShaderByHandle(handle), nullptr, false, -1, 0);
  Tess_Surface(&line.surfaceType);
  EXPECT_EQ(tessStream.numVertexes, 0u);
  Tess_Surface(&polygon.surfaceType);
  EXPECT_EQ(tessStream.numVertexes, 4u);
  EXPECT_EQ(tessStream.numIndexes, 6u);
  Tess_End();

  RgbImage expected(w, h, 0);
  expected.Fill(0, 0, w / 2, h, 0xffff00);
  EXPECT_TRUE(WindowMatches(expected, "scene-polygon"));
}

TEST_P(Tessellator, QuadStampLayouts) {
  Tess_Begin(CountingIterator, nullptr, nullptr, false, -1, 0);
  backEnd.viewParms.camera.axis[0][0] = 1.0f;
  const vec3_t origin = {10, 20, 30}, left = {0, 2, 0}, up = {0, 0, 3};
  const vec4_t color = {1.0f, 0.5f, 0.25f, 0.999f};
  Tess_AddQuadStampExt(origin, left, up, color);
  const vec4_t quad[4] = {{0, 0, 0, 7}, {1, 0, 0, 7}, {1, 1, 0, 7}, {0, 1, 0, 7}};
  Tess_AddQuadStamp2(quad, color);
  ASSERT_EQ(tessStream.numVertexes, 8u);
  ASSERT_EQ(tessStream.numIndexes, 12u);
  // The second quad's indexes start at its base vertex.
  const glIndex_t expectedIndexes[12] = {0, 1, 3, 3, 1, 2, 4, 5, 7, 7, 5, 6};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(tessStream.indexes[i], expectedIndexes[i]) << i;
  const float expectedPositions[8][3] = {{10, 22, 33}, {10, 18, 33}, {10, 18, 27}, {10, 22, 27},
                                         {0, 0, 0},    {1, 0, 0},    {1, 1, 0},    {0, 1, 0}};
  const float texCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int v = 0; v < 8; ++v) {
    SCOPED_TRACE(v);
    const shaderVertex_t& vertex = tessStream.verts[v];
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(vertex.xyz[i], expectedPositions[v][i]);
    EXPECT_FLOAT_EQ(vertex.texCoords[0], texCoords[v % 4][0]);
    EXPECT_FLOAT_EQ(vertex.texCoords[1], texCoords[v % 4][1]);
    // Colour bytes are truncated.
    EXPECT_EQ(vertex.color[0], 255);
    EXPECT_EQ(vertex.color[1], 127);
    EXPECT_EQ(vertex.color[2], 63);
    EXPECT_EQ(vertex.color[3], 254);
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(vertex.qtangents[q], tessStream.verts[v & 4].qtangents[q]);
  }
  Tess_Clear();

  // A box is six quads, each facing out of it.
  Tess_Begin(CountingIterator, nullptr, nullptr, false, -1, 0);
  const vec3_t mins = {-1, -1, -1}, maxs = {1, 2, 3};
  Tess_AddCube(origin, mins, maxs, color);
  EXPECT_EQ(tessStream.numVertexes, 24u);
  EXPECT_EQ(tessStream.numIndexes, 36u);
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    const float* p0 = tessStream.verts[4 * face].xyz;
    const float* p1 = tessStream.verts[4 * face + 1].xyz;
    const float* p2 = tessStream.verts[4 * face + 2].xyz;
    vec3_t normal, centre, outward;
    R_CalcFaceNormal(normal, p0, p1, p2);
    VectorSet(centre, 10, 20.5f, 31);
    VectorSubtract(p0, centre, outward);
    EXPECT_GT(DotProduct(normal, outward), 0.0f);
  }
  Tess_Clear();
}

TEST_P(Tessellator, QuadStampsAcrossAnOverflowDrawWhereTheySay) {
  const int w = glConfig.vidWidth, h = glConfig.vidHeight;
  colorProgram = &program_;
  GL_State(GLS_DEPTHTEST_DISABLE);
  GL_Cull(CT_TWO_SIDED);
  // More quads than one batch holds, tiling the window: red on the left, green on the right.
  constexpr int kColumns = 64, kRows = 40;
  static_assert(kColumns * kRows * 4 > kMaxBatchVertexes);
  const vec4_t red = {1, 0, 0, 1}, green = {0, 1, 0, 1};
  auto edge = [](int i, int count) { return -1.0f + 2.0f * float(i) / float(count); };
  for (bool facing : {false, true}) {
    SCOPED_TRACE(facing ? "camera-facing" : "given corners");
    drawn = {};
    GL_ClearColor(0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    Tess_Begin(VertexColorIterator, nullptr, nullptr, true, -1, 0);
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        const float x0 = edge(column, kColumns), x1 = edge(column + 1, kColumns);
        const float y0 = edge(row, kRows), y1 = edge(row + 1, kRows);
        const float* color = column < kColumns / 2 ? red : green;
        if (facing) {
          const vec3_t origin = {(x0 + x1) / 2, (y0 + y1) / 2, 0};
          const vec3_t left = {(x1 - x0) / 2, 0, 0}, up = {0, (y1 - y0) / 2, 0};
          Tess_AddQuadStampExt(origin, left, up, color);
        } else {
          const vec4_t quad[4] = {{x0, y0, 0, 1}, {x1, y0, 0, 1}, {x1, y1, 0, 1}, {x0, y1, 0, 1}};
          Tess_AddQuadStampExt2(quad, color);
        }
      }
    }
    Tess_End();
    EXPECT_EQ(drawn.batches, 2);
    RgbImage expected(w, h, 0xff0000);
    expected.Fill(w / 2, 0, w - w / 2, h, 0x00ff00);
    EXPECT_TRUE(WindowMatches(expected, facing ? "camera-facing-stamps" : "stamps"));
  }
}

TEST_P(Tessellator, AutospritesFaceTheViewer) {
  shader_t* shader = AutospriteShaderLookingDownX("test/autosprite");
  const vec4_t white = {1, 1, 1, 1};
  const AutospriteCase cases[] = {
      // A square in the xy plane becomes one of the same radius in the view's left-up plane.
      {"mode 1",
       1,
       {{4, -1, 0, 1}, {6, -1, 0, 1}, {6, 1, 0, 1}, {4, 1, 0, 1}},
       {{5, 1, 1}, {5, -1, 1}, {5, -1, -1}, {5, 1, -1}}},
      // A 2 x 4 quad facing y turns its short side across the view; its long side stays.
      {"mode 2",
       2,
       {{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 0, 4, 1}, {0, 0, 4, 1}},
       {{1, 1, 0}, {1, -1, 0}, {1, -1, 4}, {1, 1, 4}}},
  };
  for (const AutospriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectAutosprite(shader, c.mode, c.quad, c.expected);
  }

  // Batches that are not whole quads draw nothing.
  shader->autoSpriteMode = 1;
  Tess_Begin(CountingIterator, shader, nullptr, true, -1, 0);
  Tess_AddQuadStampExt2(cases[0].quad, white);
  tessStream.numVertexes = 6;
  Tess_AutospriteDeform(1);
  EXPECT_EQ(tessStream.numVertexes, 0u);
  Tess_Begin(CountingIterator, shader, nullptr, true, -1, 0);
  Tess_AddQuadStampExt2(cases[0].quad, white);
  Tess_AddQuadStampExt2(cases[0].quad, white);
  tessStream.numIndexes = 11;
  Tess_AutospriteDeform(1);
  EXPECT_EQ(tessStream.numIndexes, 0u);
  shader->autoSpriteMode = 0;
  Tess_Clear();
}

TEST_P(Tessellator, AutospritesOnAnEntityWorkInItsSpace) {
  shader_t* shader = AutospriteShaderLookingDownX("test/entitySprite");
  // Turned a quarter about z and twice the size: its x is the world's y.
  frameEntity_t entity{};
  VectorSet(entity.e.axis[0], 0, 2, 0);
  VectorSet(entity.e.axis[1], -2, 0, 0);
  VectorSet(entity.e.axis[2], 0, 0, 2);
  entity.e.scaledAxes = 1;
  const vec4_t white = {1, 1, 1, 1};
  const AutospriteCase cases[] = {
      // The square faces the view along the entity's x and keeps its size on screen: a radius
      // of 1 in the entity's space is 2 in the world, as the quad was.
      {"mode 1",
       1,
       {{4, -1, 0, 1}, {6, -1, 0, 1}, {6, 1, 0, 1}, {4, 1, 0, 1}},
       {{6, 0, 1}, {4, 0, 1}, {4, 0, -1}, {6, 0, -1}}},
      // Facing the entity's -y, which is the view's -x: it already faces the viewer and stays in
      // its plane, only turned over about the middle of its short side.
      {"mode 2",
       2,
       {{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 0, 4, 1}, {0, 0, 4, 1}},
       {{2, 0, 0}, {0, 0, 0}, {0, 0, 4}, {2, 0, 4}}},
  };
  backEnd.currentEntity = &entity;
  for (const AutospriteCase& c : cases) {
    SCOPED_TRACE(c.label);
    ExpectAutosprite(shader, c.mode, c.quad, c.expected);
  }
  // The world entity's axes are not looked at: its space is the world's.
  float& worldAxis = rendererGlobals.worldEntity.e.axis[0][1];
  const float savedAxis = worldAxis;
  worldAxis = 5.0f;
  backEnd.currentEntity = &rendererGlobals.worldEntity;
  shader->autoSpriteMode = 1;
  Tess_Begin(CountingIterator, shader, nullptr, true, -1, 0);
  Tess_AddQuadStampExt2(cases[0].quad, white);
  Tess_AutospriteDeform(1);
  EXPECT_NEAR(tessStream.verts[0].xyz[1], 1.0f, 1e-4);
  worldAxis = savedAxis;
  backEnd.currentEntity = nullptr;
  shader->autoSpriteMode = 0;
  Tess_Clear();
}

INSTANTIATE_TEST_SUITE_P(Modes, Tessellator, ::testing::ValuesIn(TestSupport::kStreamingCases),
                         TestSupport::StreamingCaseName);

}  // namespace
