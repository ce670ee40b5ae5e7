/*
 * Asks for light modes on worlds with different lighting data and compares the modes chosen for
 * the world and for models, and the map light factor.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/renderer/world/LightModes.h"

namespace {

TEST(LightModes, TheWorldFallsBackOnWhatItHas) {
  struct Case {
    int lightMode;
    WorldLighting world;
    WorldLightModes expected;
  };
  const WorldLighting none{false, false, true, false, false, 2, false};
  const WorldLighting lit{true, true, true, true, true, 2, false};
  const WorldLighting clamped{true, false, false, true, true, 2, true};
  // Mode 3 on the world with nothing falls back to world mode 1 and model mode 0, while the lit
  // world keeps 3. The factor is 4 except for mode 0 and the clamped world, where it is 1.
  const std::vector<Case> cases = {
      {0, lit, {0, 0, 0, 0, 1}},     {3, none, {1, 0, 0, 0, 4}}, {3, lit, {3, 2, 2, 1, 4}},
      {3, clamped, {3, 0, 2, 0, 1}}, {2, none, {1, 0, 0, 0, 4}}, {2, lit, {2, 0, 2, 1, 4}},
      {1, lit, {1, 0, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lightMode);
    const WorldLightModes modes = R_ChooseWorldLightModes(c.lightMode, c.world);
    EXPECT_EQ(modes.worldLightMode, c.expected.worldLightMode);
    EXPECT_EQ(modes.worldDeluxeMode, c.expected.worldDeluxeMode);
    EXPECT_EQ(modes.modelLightMode, c.expected.modelLightMode);
    EXPECT_EQ(modes.modelDeluxeMode, c.expected.modelDeluxeMode);
    EXPECT_FLOAT_EQ(modes.mapLightFactor, c.expected.mapLightFactor);
  }
}

}  // namespace
