// The executable loading worlds as the test game's cgame module asks when the listen server starts
// a map: the demo map's lightmaps and light grid among the images, the module's questions about
// its rooms answered, and a map whose lightmap file is broken dropping to the console.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "MapDescription.h"
#include "engine/bsp/BspFormat.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/tests/XvfbDisplay.h"
#include "engine/server/cm/tests/CmTestSupport.h"
#include "engine/server/cm/tests/TwoAreaMap.h"
#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::EngineProcess;

EngineProcess::Options Options(const std::string& map) {
  return {.args = {"-set",
                   "r_mode",
                   "-1",
                   "-set",
                   "r_customwidth",
                   "320",
                   "-set",
                   "r_customheight",
                   "240",
                   "-set",
                   "vm.sgame.type",
                   "3",
                   "-set",
                   "fs_basepak",
                   "testgame",
                   "-set",
                   "net_port",
                   "0",
                   "-set",
                   "net_port6",
                   "0",
                   "-set",
                   "logs.suppression.enabled",
                   "off",
                   "+devmap",
                   map},
          .env = {{"DISPLAY", TestSupport::XvfbDisplay::Name()}}};
}

TEST(WorldMapLoad, TheDemoMapsLightmapsAndGridAreListed) {
  EngineProcess engine(Options("demo"));
  ASSERT_TRUE(engine.WaitForLog("Test game client snapshot")) << engine.Log();
  const std::size_t before = engine.Log().size();
  engine.Write("listImages\n");
  ASSERT_TRUE(engine.WaitForLogAfter(before, "total images")) << engine.Log();
  const std::string listing = engine.Log().substr(before);
  for (const char* name :
       {"_internalLightMap0", "_internalLightMap1", "<lightGrid1>", "<lightGrid2>"}) {
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  }
  // The module's questions about the loaded world reach the renderer.
  const std::string log = engine.Log();
  const std::size_t answers = log.find("Test game client world queries: ");
  ASSERT_NE(answers, std::string::npos) << log;
  int seesB = -1, seesC = -1, beyond = -1, batchB = -1, batchC = -1, lit = -1;
  float ambient = -1, directed = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + answers,
                        "Test game client world queries: A sees B %d, A sees C %d, beyond %d, "
                        "batch %1d%1d, light %d, ambient %f, directed %f",
                        &seesB, &seesC, &beyond, &batchB, &batchC, &lit, &ambient, &directed),
            8)
      << log.substr(answers, 200);
  EXPECT_EQ(seesB, 1);
  EXPECT_EQ(seesC, 0);
  EXPECT_EQ(beyond, 1) << "C is seen from B, which A sees";
  EXPECT_EQ(batchB, 1);
  EXPECT_EQ(batchC, 0);
  EXPECT_EQ(lit, 1);
  EXPECT_GT(ambient, 0);
  EXPECT_GT(directed, ambient) << "under the light";
  // A decal on room A's floor: the pieces of its floor triangles under the square.
  const std::size_t mark = log.find("Test game client mark: ");
  ASSERT_NE(mark, std::string::npos) << log;
  int fragments = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + mark, "Test game client mark: %d fragments", &fragments), 1);
  EXPECT_GE(fragments, 1);
}

// The collision model takes the map; only the renderer reads its ".hdr" lightmap.
TEST(WorldMapLoad, ABrokenLightmapFileDropsToTheConsole) {
  std::string bsp = MapWriter::WriteBsp(CmTest::TwoAreaMap());
  CmTest::SetLumpLength(bsp, Bsp::LUMP_LIGHTMAPS, 0);
  EngineProcess::Options options = Options("broken");
  options.prepareHome = [bsp](const std::string& home) {
    std::filesystem::create_directories(home + "/pkg");
    FsTest::WriteZip(
        home + "/pkg/map-broken_0.1.cvk",
        {{"maps/broken.bsp", bsp},
         {"maps/broken.ent", "{\n\"classname\" \"worldspawn\"\n\"hdrRGBE\" \"1\"\n}\n"},
         {"maps/broken/lm_0000.hdr", "-Y 4 +X 4\n"}});
  };
  EngineProcess engine(options);
  ASSERT_TRUE(engine.WaitForLog("RGBE image 'maps/broken/lm_0000.hdr' has no format"))
      << engine.Log();
  // Still running, and answering at its console.
  EXPECT_TRUE(engine.QueryCvar("r_mode").has_value()) << engine.Log();
}

}  // namespace
