// The demo map in the real executable drawn through the material system looks as the classic path
// draws it: its lights, fog, sky, window, flame, and the mirror and portal camera, which the GPU
// portal walk opens. The engine offers no way to place the camera, so the views are the player's
// at the spawn point, before and after a vid_restart, which generates the world's materials
// afresh; the camera holds still, so the culling's lag does not show. The material system needs
// bindless textures (zink): elsewhere the test skips.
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
  const RgbImage drawn = Shot(materials, "materials");
  const std::size_t beforeRestart = materials.Log().size();
  materials.Write("vid_restart\n");
  ASSERT_TRUE(materials.WaitForLogAfter(beforeRestart, kGenerated)) << materials.Log();
  const RgbImage restarted = Shot(materials, "restarted");
  EXPECT_EQ(materials.Log().find("Failed buffer"), std::string::npos);
  EXPECT_EQ(materials.Log().find("MAX_VIEWS"), std::string::npos);

  EngineProcess classic(DemoMap("0"));
  ASSERT_TRUE(classic.WaitForLog("Test game client snapshot")) << classic.Log();
  const RgbImage expected = Shot(classic, "classic");
  EXPECT_EQ(TestSupport::CountOf(classic.Log(), kGenerated), 0u);

  const std::string directory = ::testing::TempDir();
  EXPECT_TRUE(TestSupport::ImagesMatch(drawn, expected, kTolerance, directory, "materials"));
  EXPECT_TRUE(TestSupport::ImagesMatch(restarted, expected, kTolerance, directory, "restarted"));
}

}  // namespace
