// What the world loader's tests share: a hunk and model table of their own, and loads that report
// the loader's refusal instead of dropping.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/bsp/MapError.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/WorldLoader.h"
#include "engine/renderer/world/tests/WorldStart.h"

namespace WorldTest {

class WorldLoad : public ::testing::Test {
 protected:
  void SetUp() override { StartRenderer(); }
  void TearDown() override { rendererGlobals.world = nullptr; }

  // The loader's refusal, or "" when the map loads.
  std::string Refusal(std::string_view bsp, std::string_view entity = "",
                      const WorldLoadSettings& settings = kSettings) {
    try {
      R_LoadWorldFromBytes(world, "maps/test.bsp", bsp, entity, settings, nullptr);
    } catch (const Bsp::MapError& error) {
      return error.what();
    }
    rendererGlobals.world = &world;
    return "";
  }

  world_t world{};
};

}  // namespace WorldTest
