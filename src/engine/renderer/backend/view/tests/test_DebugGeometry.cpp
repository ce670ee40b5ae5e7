// The bot debug draw over a view of a map-writer map, as the game's server side hands it over:
// points, lines, triangles and quads drawn after the view at known pixels, hidden by the walls in
// front of them; and the batches the back end draws for them.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/view/DebugGeometry.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/frontend/views/tests/BotDebugDrawStream.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

using TestSupport::RgbImage;

using Stream = TestSupport::BotDebugDrawStream;

// In room A, looking along +x at its wall 244 units ahead.
constexpr float kCamera[3] = {-260, 0, 64};

// The point d units ahead of the camera that shows at window pixel (px, py).
std::array<float, 3> Ahead(float d, float px, float py) {
  return {kCamera[0] + d, kCamera[1] + (160 - px) / 160 * d, kCamera[2] + (120 - py) / 160 * d};
}

// Colours as the game packs them: red in the low byte.
constexpr uint32_t kGreen = 0xff00ff00, kBlue = 0xffff0000, kYellow = 0xff00ffff,
                   kMagenta = 0xffff00ff;

class DebugGeometry : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    Cvar_Set("r_clear", "1");
    Cvar_Set("r_debugSurface", "1");
    std::vector<FsTest::ZipMember> members = TestSupport::ViewShaders();
    members.push_back(
        {"scripts/world.shader",
         "textures/corvex/wall { {\nmap textures/white\nrgbGen const ( 1 0 0 )\n} }\n"
         "textures/corvex/curve { {\nmap textures/white\nrgbGen const ( 1 0 0 )\n} }\n"
         "textures/corvex/soup { {\nmap textures/white\nrgbGen const ( 1 0 0 )\n} }\n"});
    members.push_back({"maps/two.bsp", MapWriter::WriteBsp(CmTest::TwoAreaMap())});
    StartWith(members);
    re_.LoadWorld("maps/two.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
  }
  void TearDown() override {
    Cvar_Set("r_clear", "0");
    Cvar_Set("r_debugSurface", "0");
    std::vector<uint8_t> none;
    re_.SetBotDebugDrawStream(none);
    ShaderRegistryTest::TearDown();
  }

  // The window after a view from the camera with the stream handed over; draws counts the
  // back end's draw calls of the frame.
  RgbImage DrawnWith(const Stream& stream, int* draws = nullptr) {
    std::vector<uint8_t> bytes = stream.bytes;
    re_.SetBotDebugDrawStream(bytes);
    re_.BeginFrame();
    re_.ClearScene();
    refdef_t view = TestSupport::WorldViewFrom(kCamera);
    R_SyncRenderThread();
    const int before = backEnd.pc.drawElements;
    re_.RenderScene(&view);
    R_SyncRenderThread();
    if (draws != nullptr) *draws = backEnd.pc.drawElements - before;
    RgbImage drawn = TestSupport::ReadWindow(TestSupport::kWidth, TestSupport::kHeight);
    re_.EndFrame(nullptr, nullptr);
    return drawn;
  }

  const refexport_t& re_ = *GetRefAPI();
};

INSTANTIATE_TEST_SUITE_P(Threads, DebugGeometry, ::testing::Bool(), TestSupport::ThreadName);

bool Is(const RgbImage& image, int x, int y, uint32_t rgba) {
  const uint8_t* p = image.At(x, y);
  for (int c = 0; c < 3; ++c) {
    const int want = int((rgba >> (8 * c)) & 255);
    if (std::abs(int(p[c]) - want) > 40) return false;
  }
  return true;
}

// Some pixel of the square of radius r round (x, y) has the colour.
bool Near(const RgbImage& image, int x, int y, int r, uint32_t rgba) {
  for (int dy = -r; dy <= r; ++dy) {
    for (int dx = -r; dx <= r; ++dx) {
      if (Is(image, x + dx, y + dy, rgba)) return true;
    }
  }
  return false;
}

TEST_P(DebugGeometry, EveryKindShowsOverTheViewWhereNoWallIsInFront) {
  Stream stream;
  // Triangles: one 100 units ahead, one behind the wall.
  stream.Begin(2, 1)
      .Vertex(Ahead(100, 40, 100), kGreen)
      .Vertex(Ahead(100, 120, 100), kGreen)
      .Vertex(Ahead(100, 80, 160), kGreen);
  stream.Vertex(Ahead(300, 200, 180), kGreen)
      .Vertex(Ahead(300, 300, 180), kGreen)
      .Vertex(Ahead(300, 250, 230), kGreen)
      .End();
  // A quad, as two triangles.
  stream.Begin(3, 1)
      .Vertex(Ahead(100, 200, 20), kBlue)
      .Vertex(Ahead(100, 280, 20), kBlue)
      .Vertex(Ahead(100, 280, 80), kBlue);
  stream.Vertex(Ahead(100, 200, 80), kBlue).End();
  stream.Begin(1, 3).Vertex(Ahead(50, 20, 200), kYellow).Vertex(Ahead(50, 140, 200), kYellow).End();
  stream.Begin(0, 6).Vertex(Ahead(50, 40, 40), kMagenta).End();
  const RgbImage drawn = DrawnWith(stream);

  EXPECT_TRUE(Is(drawn, 80, 130, kGreen));
  EXPECT_TRUE(Is(drawn, 250, 200, 0xff0000ff)) << "the wall hides what lies behind it";
  EXPECT_TRUE(Is(drawn, 240, 50, kBlue));
  // Both triangles of the quad: near two opposite corners.
  EXPECT_TRUE(Is(drawn, 205, 25, kBlue));
  EXPECT_TRUE(Is(drawn, 275, 75, kBlue));
  EXPECT_TRUE(Near(drawn, 80, 200, 1, kYellow));
  EXPECT_TRUE(Near(drawn, 40, 40, 1, kMagenta));
  // Elsewhere the red wall.
  EXPECT_TRUE(Is(drawn, 160, 120, 0xff0000ff));

  // Without the setting the stream is not drawn.
  Cvar_Set("r_debugSurface", "0");
  EXPECT_TRUE(Is(DrawnWith(stream), 80, 130, 0xff0000ff));
}

TEST_P(DebugGeometry, TenThousandLineVerticesDrawInTwoBatches) {
  Stream stream;
  stream.Begin(1, 1);
  for (int i = 0; i < 5000; ++i) {
    stream.Vertex(Ahead(50, 10 + float(i % 300), 230), kYellow)
        .Vertex(Ahead(50, 10 + float(i % 300), 225), kYellow);
  }
  stream.End();
  int withLines = 0, without = 0;
  DrawnWith(stream, &withLines);
  DrawnWith(Stream(), &without);
  EXPECT_EQ(withLines - without, 2);
}

TEST_P(DebugGeometry, AnEmptyBatchDrawsNothingAndTheSizesGoBackToOne) {
  if (GetParam()) GTEST_SKIP() << "reads GL state on the main thread";
  R_SyncRenderThread();
  const int draws = backEnd.pc.drawElements;
  const int indexes = backEnd.pc.indexes;
  DebugDrawBegin(debugDrawKind_t::LINES, 4);
  GLfloat width = 0;
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 4);
  DebugDrawEnd();
  EXPECT_EQ(backEnd.pc.drawElements, draws + 1);
  EXPECT_EQ(backEnd.pc.indexes, indexes);
  glGetFloatv(GL_LINE_WIDTH, &width);
  EXPECT_EQ(width, 1);

  // A begin while a batch is open draws that batch first.
  DebugDrawBegin(debugDrawKind_t::POINTS, 5);
  const vec3_t origin = {0, 0, 0};
  DebugDrawVertex(origin, kMagenta, nullptr);
  DebugDrawBegin(debugDrawKind_t::QUADS, 1);
  EXPECT_EQ(backEnd.pc.drawElements, draws + 2);
  EXPECT_EQ(backEnd.pc.indexes, indexes + 1);
  GLfloat size = 0;
  glGetFloatv(GL_POINT_SIZE, &size);
  EXPECT_EQ(size, 1);
  for (int i = 0; i < 4; ++i) DebugDrawVertex(origin, kBlue, nullptr);
  DebugDrawEnd();
  EXPECT_EQ(backEnd.pc.indexes, indexes + 7);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
