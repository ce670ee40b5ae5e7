/*
 * Feeds entity text to the world loader and checks what it leaves in the world, in rendererGlobals
 * and in the log. Some tests write a map and load it through Refusal, which returns an empty
 * string on success; others call R_LoadEntities directly. An entity file, when given, takes the
 * place of the map's own text. The token reader keeps its position between calls, so the order of
 * its calls matters.
 */
#include <cmath>
#include <string>
#include <vector>

#include "MapDescription.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/world/EntityText.h"
#include "engine/renderer/world/tests/WorldTestSupport.h"
#include "engine/server/cm/tests/TwoAreaMap.h"

namespace {

using WorldTest::WorldLoad;

// The list replaces the map's own worldspawn keys, so a test sees the effect of the keys it passes
// and no leftovers.
std::string MapWithKeys(std::vector<std::pair<std::string, std::string>> keys) {
  MapWriter::MapDescription map = CmTest::TwoAreaMap();
  map.worldspawn = std::move(keys);
  return MapWriter::WriteBsp(map);
}

// The callback gets no context argument, so the calls are collected in a global, which a test
// clears before it loads.
std::vector<std::string> Remaps;
void RecordRemap(const char* oldName, const char* newName, const char* timeOffset) {
  Remaps.push_back(std::string(oldName) + "|" + newName + "|" + timeOffset);
}

TEST_F(WorldLoad, AnEntityFileReplacesTheLumpUnlessItIsEmpty) {
  const std::string lump = "{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"32 32 64\"\n}\n";
  R_LoadEntities(world, lump, "{\n\"gridsize\" \"16 16 16\"\n}\n", WorldTest::kSettings);
  EXPECT_FLOAT_EQ(world.lightGridSize[2], 16);
  // The load before left 16 in the grid size, so the 64 below can only come from reading the lump
  // again.
  R_LoadEntities(world, lump, "", WorldTest::kSettings);
  EXPECT_FLOAT_EQ(world.lightGridSize[2], 64);
  EXPECT_STREQ(world.entityString, lump.c_str());
}

TEST_F(WorldLoad, WorldspawnKeys) {
  struct Case {
    std::string key, value;
    int overbrightBits;
  };
  // The number is cut to an integer and held within 0 to 3: 2.9 gives 2, 7 gives 3, and NaN gives
  // 0. The last key also shows that case is ignored.
  for (const Case& c : std::vector<Case>{{"mapOverBrightBits", "2.9", 2},
                                         {"mapOverBrightBits", "-1", 0},
                                         {"mapOverBrightBits", "7", 3},
                                         {"mapoverbrightbits", "nan", 0}}) {
    SCOPED_TRACE(c.value);
    SetUp();
    // None of the expected results is 1, so a key that was ignored would show.
    rendererGlobals.mapOverBrightBits = 1;
    ASSERT_EQ(Refusal(MapWithKeys({{c.key, c.value}})), "");
    EXPECT_EQ(rendererGlobals.mapOverBrightBits, c.overbrightBits);
  }

  // A grid size that is not finite and above 0 keeps the default.
  for (const char* size : {"0 64 128", "-8 64 128", "nan 64 128", "inf 64 128"}) {
    SCOPED_TRACE(size);
    R_LoadEntities(world, std::string("{ \"gridsize\" \"") + size + "\" }", "",
                   WorldTest::kSettings);
    EXPECT_FLOAT_EQ(world.lightGridSize[0], 64);
  }

  SetUp();
  TestSupport::CaptureTarget log;
  ASSERT_EQ(Refusal(MapWithKeys({{"_color", "0.5 0.25 1"},
                                 {"deluxeMapping", "1"},
                                 {"hdrRGBE", "1"},
                                 {"overbrightClamping", "maybe"}})),
            "");
  EXPECT_FLOAT_EQ(rendererGlobals.ambientLight[1], 0.25f);
  EXPECT_TRUE(rendererGlobals.worldDeluxeMapping);
  EXPECT_TRUE(rendererGlobals.worldHDR);
  EXPECT_TRUE(log.Contains("invalid value for worldspawn key overbrightClamping"));
}

TEST_F(WorldLoad, RemapShaderSplitsAtTheFirstSemicolon) {
  Remaps.clear();
  WorldLoadSettings settings = WorldTest::kSettings;
  settings.remapShader = RecordRemap;
  ASSERT_EQ(Refusal(MapWithKeys({{"remapshader1", "a;b;c"},
                                 {"remapshader2", "nosemicolon"},
                                 {"remapshader3", "d;e"}}),
                    "", settings),
            "");
  // The value without ';' ends the reading of the keys.
  EXPECT_EQ(Remaps, std::vector<std::string>{"a|b;c|0"});
}

TEST_F(WorldLoad, EntityTokensRunToTheEndAndRewind) {
  ASSERT_EQ(Refusal(MapWithKeys({}), "{ \"classname\" \"worldspawn\" \"message\" \"\" }\n{ a b }"),
            "");
  const std::vector<std::string> expected = {"{", "classname", "worldspawn", "message", "",
                                             "}", "{",         "a",          "b",       "}"};
  // The second pass works because the call that reports the end also rewinds the text. The empty
  // message is a token of its own, so the end is told by the return value and not by an empty
  // buffer.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    std::vector<std::string> tokens;
    char buffer[64];
    while (R_GetEntityToken(buffer, sizeof(buffer))) tokens.push_back(buffer);
    EXPECT_EQ(tokens, expected);
  }
  // A token that is too long is cut to fit with its terminator: "classname" in 4 bytes leaves
  // "cla".
  char small[4];
  ASSERT_TRUE(R_GetEntityToken(small, sizeof(small)));
  ASSERT_TRUE(R_GetEntityToken(small, sizeof(small)));
  EXPECT_STREQ(small, "cla");
}

}  // namespace
