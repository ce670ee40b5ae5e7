// The demo map's real-time lights in the real executable, per lighting setting: the tiled
// renderer, on the render thread too, and the forward renderer. Each setting's view from the
// player start matches its expected image (one per driver where the two differ beyond the
// tolerance), and the lights show at their spots.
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
}

const LightSetting kSettings[] = {
    {"tiled", {}, {}},
    {"smp", {"-set", "r_smp", "1"}, {}},
    {"forward", {"-set", "r_realtimeLightingRenderer", "0"}, kForwardGains},
};

INSTANTIATE_TEST_SUITE_P(Settings, DemoMapLights, ::testing::ValuesIn(kSettings),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
