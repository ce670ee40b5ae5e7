// The demo map's real-time lights in the real executable, per lighting setting: the tiled
// renderer, on the render thread too, and the forward renderer without and with shadow maps (each
// shadowing mode). Each setting's view from the player start matches its expected image (one per
// driver where the two differ beyond the tolerance), and the lights show at their spots.
//
// The expected images are regenerated with CORVEX_WRITE_EXPECTED=1 on each driver
// (ctest -R 'DemoMapLights.*llvmpipe', then '.*zink' for the images of zink's own).
#include <sys/stat.h>

#include "engine/client/cgamecalls/tests/CGameDrawingFixture.h"

namespace {

using namespace CGameDrawingTests;

struct LightSetting {
  const char* name;
  std::vector<std::string> args;
  LightGains gains;
  bool shadows = false;
};

constexpr LightGains kForwardGains{10, 16, 8};

std::string ExpectedName(const std::string& base) {
  const char* driver = std::getenv("GALLIUM_DRIVER");
  if (driver == nullptr || std::string(driver) != "zink") return base;
  struct stat info {};
  const std::string own = base + "-zink";
  const bool exists = stat((kExpectedDir + "/" + own + ".png").c_str(), &info) == 0;
  return exists || std::getenv("CORVEX_WRITE_EXPECTED") != nullptr ? own : base;
}

class DemoMapLights : public CGameDrawing, public ::testing::WithParamInterface<LightSetting> {};

TEST_P(DemoMapLights, MatchTheirExpectedViewFromThePlayerStart) {
  const LightSetting& setting = GetParam();
  std::vector<std::string> args = setting.args;
  args.push_back("+devmap demo");
  Start(args);
  ASSERT_TRUE(engine_->WaitForLog("Test game client snapshot")) << engine_->Log();
  const std::string shot = Screenshot("lit");
  ASSERT_FALSE(shot.empty()) << engine_->Log();
  const Region time{5 * kCharWidth, 0, 5 * kCharWidth, kCharHeight};
  const Region pennant{50, 100, 64, 64};
  ExpectMatches(shot, {0, 0, kWidth, kHeight}, ExpectedName(std::string("lights-") + setting.name),
                {time, pennant});
  ExpectTheMapsLightsShow(shot, setting.gains);
  if (!setting.shadows) return;
  // The blue light's rays past the pillar's top reach the wall by the door only without shadows.
  const Region shadowed{223, 16, 14, 22};
  const std::array<int, 3> unshadowed =
      MeanIn(*engine_, kExpectedDir + "/" + ExpectedName("lights-forward") + ".png", shadowed);
  const std::array<int, 3> mean = MeanIn(*engine_, shot, shadowed);
  for (int c = 0; c < 3; ++c) EXPECT_GE(unshadowed[c] - mean[c], 8) << "channel " << c;
}

const LightSetting kSettings[] = {
    {"tiled", {}, {}},
    {"smp", {"-set", "r_smp", "1"}, {}},
    {"forward", {"-set", "r_realtimeLightingRenderer", "0"}, kForwardGains},
    {"esm",
     {"-set", "r_realtimeLightingRenderer", "0", "-set", "cg_shadows", "2"},
     kForwardGains,
     true},
    {"esmsoft",
     {"-set", "r_realtimeLightingRenderer", "0", "-set", "cg_shadows", "3"},
     kForwardGains,
     true},
    {"vsm",
     {"-set", "r_realtimeLightingRenderer", "0", "-set", "cg_shadows", "4"},
     kForwardGains,
     true},
    {"vsmsoft",
     {"-set", "r_realtimeLightingRenderer", "0", "-set", "cg_shadows", "5"},
     kForwardGains,
     true},
    {"evsm",
     {"-set", "r_realtimeLightingRenderer", "0", "-set", "cg_shadows", "6"},
     kForwardGains,
     true},
};

INSTANTIATE_TEST_SUITE_P(Settings, DemoMapLights, ::testing::ValuesIn(kSettings),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
