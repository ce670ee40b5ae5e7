// Static reflections on a map-writer room drawn by the started renderer, its probes cube images
// of known colours: a lit surface whose stage has a specular map reflects the two probes nearest
// the eye blended by their distances, a reflection stage the nearest one, and a probe's own view
// ("r_showCubeProbeFace") shows the room as that face of the probe sees it, without reflections.
#include <gtest/gtest.h>

#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/ProbeTestSupport.h"

namespace {

using TestSupport::RgbImage;

constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kBlue = 0x0000ff;
// The room's walls.
constexpr std::uint32_t kWall = 0x808000;

// A room from -128 to 128 on x and y, 256 high, two quads on its +x wall (the lit reflective one
// at +y, the reflection stage at -y) and a blue quarter on its -x wall at -y and above 128.
std::vector<FsTest::ZipMember> ProbeMembers() {
  std::vector<FsTest::ZipMember> members = TestSupport::ViewShaders();
  members.push_back({"textures/black.png", TestSupport::SolidPng(4, 4, 0)});
  members.push_back(
      {"scripts/probes.shader",
       "textures/probe/wall { {\nmap textures/white\nrgbGen const ( 0.5 0.5 0 )\n} }\n"
       "textures/probe/blue { cull none {\nmap textures/white\nrgbGen const ( 0 0 1 )\n} }\n"
       "textures/probe/specular { cull none\ndiffuseMap textures/black\n"
       "specularMap textures/white\n}\n"
       "textures/probe/chrome { cull none\nreflectionMap textures/env\n}\n"});
  for (const char* side : {"px", "nx", "py", "ny", "pz", "nz"}) {
    members.push_back(
        {std::string("textures/env_") + side + ".png", TestSupport::SolidPng(2, 2, 0)});
  }
  MapWriter::MapDescription map;
  map.rooms = {{{{-128, -128, 0}, {128, 128, 256}}, 0, "textures/probe/wall"}};
  const auto quad = [](float x, float y0, float y1, float z0, float z1, const char* shader) {
    return MapWriter::Face{{{{x, y0, z0}, {x, y1, z0}, {x, y1, z1}, {x, y0, z1}}}, shader};
  };
  map.faces = {quad(127, 8, 96, 80, 176, "textures/probe/specular"),
               quad(127, -96, -8, 80, 176, "textures/probe/chrome"),
               quad(-127, -128, 0, 128, 256, "textures/probe/blue")};
  // Dark: what the lit quad shows is its reflection alone.
  map.ambient = MapWriter::Vec3{0, 0, 0};
  map.deluxeMaps = true;
  members.push_back({"maps/probes.bsp", MapWriter::WriteBsp(map)});
  return members;
}

class ReflectionDrawing : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    Cvar_Set("r_clear", "1");
    Cvar_Set("r_reflectionMapping", "1");
    Cvar_Set("r_physicalMapping", "0");
    // The probes are the test's.
    Cvar_Set("r_autoBuildCubeMaps", "0");
    StartWith(ProbeMembers());
    ASSERT_TRUE(glConfigExt.reflectionMapping);
    re_.LoadWorld("maps/probes.bsp");
    ASSERT_NE(rendererGlobals.world, nullptr);
    world_ = rendererGlobals.world;
    background_ = RE_RegisterShaderFromImage("test/background", rendererGlobals.whiteImage);
    red_ = TestSupport::ColouredCube("red", {kRed, kRed, kRed, kRed, kRed, kRed});
    blue_ = TestSupport::ColouredCube("blue", {kBlue, kBlue, kBlue, kBlue, kBlue, kBlue});
  }
  void TearDown() override {
    Cvar_Set("r_showCubeProbeFace", "-1");
    TestSupport::ForgetProbes();
    ShaderRegistryTest::TearDown();
    for (const auto& [name, value] : {std::pair{"r_clear", "0"},
                                      {"r_reflectionMapping", "0"},
                                      {"r_physicalMapping", "1"},
                                      {"r_autoBuildCubeMaps", "2"}}) {
      Cvar_Set(name, value);
    }
  }

  // A grid of two cells an axis at the spacing, its cells naming the probes given, x fastest.
  void UseGrid(std::uint32_t spacing, const std::array<std::uint32_t, 8>& cells) {
    cells_ = cells;
    TestSupport::UseGrid(*world_, {2, 2, 2}, spacing, cells_.data());
  }

  // The window after a view along +x from the eye.
  RgbImage DrawnFrom(const vec3_t eye, std::uint32_t flags = 0) {
    refdef_t view = TestSupport::WorldViewFrom(eye);
    view.flags = flags;
    return TestSupport::DrawnOverBlack(background_, view);
  }

  // The window pixel (column, row from the top) a point of the world shows at, seen from the eye
  // along +x.
  static std::array<int, 2> PixelOf(const vec3_t eye, const vec3_t point) {
    const float depth = point[0] - eye[0];
    return {int(160 - (point[1] - eye[1]) / depth * 160),
            int(120 - (point[2] - eye[2]) / depth * 160)};
  }

  static ::testing::AssertionResult Near(const RgbImage& image, const std::array<int, 2>& at,
                                         std::uint32_t rgb, int tolerance = 6) {
    const uint8_t* p = image.At(at[0], at[1]);
    for (int c = 0; c < 3; ++c) {
      const int want = int(rgb >> (16 - 8 * c) & 255);
      if (std::abs(int(p[c]) - want) > tolerance) {
        return ::testing::AssertionFailure()
               << "pixel " << at[0] << "," << at[1] << " is " << int(p[0]) << " " << int(p[1])
               << " " << int(p[2]) << ", not " << std::hex << rgb;
      }
    }
    return ::testing::AssertionSuccess();
  }

  const refexport_t& re_ = *GetRefAPI();
  world_t* world_ = nullptr;
  qhandle_t background_ = 0;
  image_t* red_ = nullptr;
  image_t* blue_ = nullptr;
  std::array<std::uint32_t, 8> cells_{};
};

INSTANTIATE_TEST_SUITE_P(Threads, ReflectionDrawing, ::testing::Bool(), TestSupport::ThreadName);

constexpr vec3_t kLitQuad = {127, 52, 128};
constexpr vec3_t kChromeQuad = {127, -52, 128};

TEST_P(ReflectionDrawing, TheNearestProbeShowsInTheMirrorDirection) {
  // Each face of the probe's cube its own colour: straight back along the view is -X.
  cubemapProbe_t probes[2] = {
      {{0, 0, 0}, rendererGlobals.whiteCubeImage},
      {{0, 0, 128},
       TestSupport::ColouredCube("faces",
                                 {0x00ff00, 0xff00ff, 0x0000ff, 0xffff00, 0x00ffff, 0xff8000})},
  };
  TestSupport::UseProbes(probes, 2);
  UseGrid(256, {1, 1, 1, 1, 1, 1, 1, 1});
  const vec3_t eye = {0, 0, 128};
  const RgbImage drawn = DrawnFrom(eye);
  EXPECT_TRUE(Near(drawn, PixelOf(eye, kLitQuad), 0xff00ff));
  EXPECT_TRUE(Near(drawn, PixelOf(eye, kChromeQuad), 0xff00ff));

  // A probe's own view (flag 0x80) leaves the lit quad's reflection out; the reflection stage
  // still shows its probe.
  const RgbImage probeView = DrawnFrom(eye, RDF_NOCUBEMAP);
  EXPECT_TRUE(Near(probeView, PixelOf(eye, kLitQuad), 0));
  EXPECT_TRUE(Near(probeView, PixelOf(eye, kChromeQuad), 0xff00ff));

  // Until the probes are built nothing is reflected.
  glConfigExt.reflectionCubeMapsBuilt = false;
  const RgbImage unbuilt = DrawnFrom(eye);
  EXPECT_TRUE(Near(unbuilt, PixelOf(eye, kLitQuad), 0));
  EXPECT_TRUE(Near(unbuilt, PixelOf(eye, kChromeQuad), 0));
}

TEST_P(ReflectionDrawing, TheTwoNearestProbesBlendByDistance) {
  // The eye at (0.2, 0.2, 0.4) of the grid's first cell: its corner (0, 0, 0) is nearest, then
  // (0, 0, 1). Their probes stand 100 and 300 units from the eye: a quarter of the second.
  const float* mins = world_->nodes[0].mins;
  const vec3_t eye = {mins[0] + 0.2f * 256, mins[1] + 0.2f * 256, mins[2] + 0.4f * 256};
  cubemapProbe_t probes[3] = {{{0, 0, 0}, rendererGlobals.whiteCubeImage},
                              {{eye[0], eye[1], eye[2] + 100}, red_},
                              {{eye[0], eye[1] + 300, eye[2]}, blue_}};
  TestSupport::UseProbes(probes, 3);
  UseGrid(256, {1, 0, 0, 0, 2, 0, 0, 0});
  const RgbImage drawn = DrawnFrom(eye);
  EXPECT_TRUE(Near(drawn, PixelOf(eye, kLitQuad), 0xbf0040));
  EXPECT_TRUE(Near(drawn, PixelOf(eye, kChromeQuad), kRed));
}

TEST_P(ReflectionDrawing, FaceThirteenIsProbeTwosViewAlongMinusX) {
  // Probe 2 in the middle of the room: its face 1 looks at the -x wall with -y up and -z to the
  // left, so the blue quarter (-y, above the middle) fills the upper right of the face.
  cubemapProbe_t probes[3] = {
      {{0, 0, 0}, rendererGlobals.whiteCubeImage}, {{64, 64, 64}, red_}, {{0, 0, 128}, blue_}};
  TestSupport::UseProbes(probes, 3);
  UseGrid(256, {1, 1, 1, 1, 1, 1, 1, 1});
  Cvar_Set("r_showCubeProbeFace", "13");
  const vec3_t eye = {0, 0, 128};
  const RgbImage drawn = DrawnFrom(eye);
  // The face's 32 pixels (r_cubeProbeSize) at the window's lower left corner.
  const int top = TestSupport::kHeight - 32;
  EXPECT_TRUE(Near(drawn, {24, top + 8}, kBlue));
  // The walls' olive, within what the view's colour handling may shift.
  EXPECT_TRUE(Near(drawn, {8, top + 8}, kWall, 40));
  EXPECT_TRUE(Near(drawn, {24, top + 24}, kWall, 40));
  EXPECT_TRUE(Near(drawn, {8, top + 24}, kWall, 40));
  // The main view goes on beside it: the lit quad's reflection of the red probe.
  EXPECT_TRUE(Near(drawn, PixelOf(eye, kLitQuad), kRed));
}

}  // namespace
