// The real executable's renderer loading the BSP world when the listen server starts a map: the
// cgame module asks for it, walks its entity text, and a restart of the map loads it anew.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DescriptionText.h"
#include "MapDescription.h"
#include "engine/bsp/BspFormat.h"
#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::CountOf;
using TestSupport::EngineProcess;

// Two rooms and a door whose first surface names a fog the map does not have: the collision model
// never reads fog numbers, so the server starts the map and only the renderer refuses it.
std::string MapWithABadFogNumber() {
  std::string bsp = MapWriter::WriteBsp(MapWriter::ParseDescription(
      "version 46\nroom -272 -128 0 -16 128 128 area 0\ndoor -16 -32 0 0 32 96\n"
      "room 0 -128 0 256 128 128 area 1\n"));
  const auto get = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | std::uint8_t(bsp[at + i]);
    return value;
  };
  const std::size_t surfaces = get(8 + 8 * Bsp::LUMP_SURFACES);
  for (int i = 0; i < 4; ++i) bsp[surfaces + Bsp::kSurfaceFogNum + i] = i == 0 ? 5 : 0;
  return bsp;
}

EngineProcess::Options DemoOptions(const std::string& command) {
  return {{"-set", "vm.sgame.type", "3", "-set", "fs_basepak", "testgame", "-set", "net_port", "0",
           "-set", "logs.level.renderer.world", "debug", "+" + command}};
}

TEST(WorldMap, TheDemoMapLoadsIntoTheRendererAtEveryLevelStart) {
  EngineProcess engine(DemoOptions("devmap demo"));
  ASSERT_TRUE(engine.WaitForLog("Test game client loaded the level as client 0: maps/demo.bsp"))
      << engine.Log();
  EXPECT_NE(engine.Log().find("...loading visibility"), std::string::npos);
  // The entity text reaches the module; without a world it would see no tokens.
  EXPECT_EQ(engine.Log().find(", 0 entity tokens"), std::string::npos) << engine.Log();

  const std::size_t offset = engine.Log().size();
  engine.Write("map_restart\n");
  engine.Write("devmap demo\n");
  ASSERT_TRUE(engine.WaitForLogAfter(offset, "Test game client loaded the level as client 0"));
  engine.Write("quit\n");
  const TestSupport::EngineResult result = engine.Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(CountOf(result.err, "attempted to redundantly load world map"), 0u) << result.err;
}

TEST(WorldMap, AMapTheRendererRefusesDropsToTheConsole) {
  EngineProcess::Options options = DemoOptions("devmap broken");
  options.files = {{"pkg/map-broken_1.0.cvkdir/maps/broken.bsp", MapWithABadFogNumber()},
                   {"pkg/map-broken_1.0.cvkdir/maps/broken.ent",
                    "{ \"classname\" \"worldspawn\" }\n"
                    "{ \"classname\" \"info_player_start\" \"origin\" \"-100 0 24\" }\n"}};
  EngineProcess engine(options);
  ASSERT_TRUE(engine.WaitForLog("LoadMap: surface 0 has fog 5 of 0")) << engine.Log();
  engine.Write("devmap demo\n");
  ASSERT_TRUE(engine.WaitForLog("Test game client loaded the level as client 0: maps/demo.bsp"))
      << engine.Log();
  engine.Write("quit\n");
  EXPECT_EQ(engine.Wait().status, 0);
}

}  // namespace
