// What the world loader's tests share: a hunk and model table of their own, and loads that report
// the loader's refusal instead of dropping.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/bsp/MapError.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/models/Models.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/world/WorldLoader.h"

namespace WorldTest {

inline const WorldLoadSettings kSettings{0, 1, false, true, nullptr, nullptr};

class WorldLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool taken = [] {
      Hunk_Init();
      return true;
    }();
    (void)taken;
    Hunk_Clear();
    R_ModelInit();
    rendererGlobals = {};
  }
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
