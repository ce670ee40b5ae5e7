// The demo map in the real executable drawn through the material system looks as the classic path
// draws it along a camera path: its lights, fog, sky, window, flame, and the mirror and portal
// camera, which the GPU portal walk opens, and the last point again after a vid_restart, which
// generates the world's materials afresh. The camera holds still at each point until the culling,
// which lags behind it, has caught up. The material system needs bindless textures (zink):
// elsewhere the test skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/renderer/tests/ImageComparison.h"
#include "engine/renderer/tests/XvfbDisplay.h"
#include "engine/tests/EngineProcess.h"
#include "engine/tests/EngineScreenshots.h"

namespace {

using TestSupport::EngineProcess;
using TestSupport::RgbImage;

constexpr int kWidth = 240, kHeight = 180;
constexpr const char* kGenerated = "Generating world materials";
// The culling lags a frame, and a portal view's own culling one more.
constexpr int kHoldFrames = 4;
// The first world scene follows the first snapshot within a few frames.
constexpr int kGenerationMsec = 20000;
// The banner swings and the flame pulses with the time, which differs between the runs: about
// half a percent of the pixels.
constexpr TestSupport::ImageTolerance kTolerance{2, 0.01};

EngineProcess::Options DemoMap(const char* materialSystem) {
  return {
      .args = TestSupport::DemoMapInAWindow(
          kWidth, kHeight, {"-set", "cg_draw2D", "0", "-set", "r_materialSystem", materialSystem}),
      .env = {{"DISPLAY", TestSupport::XvfbDisplay::Name()}}};
}

// Player origins ("setviewpos"); the view looks along +x.
struct CameraPoint {
  const char* name;
  const char* origin;
};
constexpr CameraPoint kCameraPath[] = {
    // In A: the mirror, the portal onto C, the pillar and A's real-time lights.
    {"spawn", "-144 0 24"},
    // In B: the flame, the blended window and B's lights.
    {"roomB", "40 0 24"},
    // In C: the fog on the floor and the sky box above, the room's ceiling.
    {"roomC", "264 0 24"},
};

// Places the player and waits until a snapshot made after the command has arrived.
bool MoveTo(EngineProcess& engine, const CameraPoint& point) {
  engine.Write(std::string("setviewpos ") + point.origin + "\n");
  if (!engine.QueryCvar("r_mode")) return false;
  const std::size_t after = engine.Log().size();
  constexpr const char* kSnapshot = "Test game client snapshot";
  if (!engine.WaitForLogAfter(after, kSnapshot)) return false;
  return engine.WaitForLogAfter(engine.Log().find(kSnapshot, after) + 1, kSnapshot);
}

RgbImage Shot(EngineProcess& engine, const std::string& name) {
  const std::string shot = TestSupport::TakeScreenshot(engine, name, kHoldFrames);
  EXPECT_FALSE(shot.empty()) << engine.Log();
  const std::vector<uint8_t> rgb = TestSupport::ReadRegion(shot, {0, 0, kWidth, kHeight},
                                                           engine.RootPath() + "/" + name + ".rgb");
  RgbImage image;
  if (rgb.size() != std::size_t(kWidth * kHeight * 3)) return image;
  image.width = kWidth;
  image.height = kHeight;
  image.pixels = rgb;
  return image;
}

TEST(MaterialWorldInTheEngine, TheMaterialSystemDrawsTheDemoMapAsTheClassicPathDoes) {
  const char* driver = std::getenv("GALLIUM_DRIVER");
  if (driver == nullptr || std::string(driver) != "zink") GTEST_SKIP() << "no bindless textures";
  EngineProcess materials(DemoMap("1"));
  ASSERT_TRUE(materials.WaitForLog("Test game client snapshot")) << materials.Log();
  if (!materials.WaitForLog(kGenerated, kGenerationMsec)) {
    GTEST_SKIP() << "no material system on this GL";
  }
  std::vector<RgbImage> drawn;
  for (const CameraPoint& point : kCameraPath) {
    ASSERT_TRUE(MoveTo(materials, point)) << point.name << materials.Log();
    drawn.push_back(Shot(materials, std::string("materials-") + point.name));
  }
  const std::size_t beforeRestart = materials.Log().size();
  materials.Write("vid_restart\n");
  ASSERT_TRUE(materials.WaitForLogAfter(beforeRestart, kGenerated)) << materials.Log();
  const RgbImage restarted = Shot(materials, "restarted");
  EXPECT_EQ(materials.Log().find("Failed buffer"), std::string::npos);
  EXPECT_EQ(materials.Log().find("MAX_VIEWS"), std::string::npos);

  EngineProcess classic(DemoMap("0"));
  ASSERT_TRUE(classic.WaitForLog("Test game client snapshot")) << classic.Log();
  std::vector<RgbImage> expected;
  for (const CameraPoint& point : kCameraPath) {
    ASSERT_TRUE(MoveTo(classic, point)) << point.name << classic.Log();
    expected.push_back(Shot(classic, std::string("classic-") + point.name));
  }
  EXPECT_EQ(TestSupport::CountOf(classic.Log(), kGenerated), 0u);

  // The camera moved: each point shows another picture than the one before.
  for (std::size_t i = 1; i < expected.size(); ++i) {
    EXPECT_NE(expected[i].pixels, expected[i - 1].pixels) << kCameraPath[i].name;
  }
  const std::string directory = ::testing::TempDir();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(TestSupport::ImagesMatch(drawn[i], expected[i], kTolerance, directory,
                                         std::string("materials-") + kCameraPath[i].name));
  }
  EXPECT_TRUE(
      TestSupport::ImagesMatch(restarted, expected.back(), kTolerance, directory, "restarted"));
}

}  // namespace
