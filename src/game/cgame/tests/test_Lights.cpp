// The test game's client module reads the level's real-time lights from its entity tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/cgame/Lights.h"
#include "game/cgame/tests/EntityTokens.h"

namespace {

// The keys as the map writer writes them; only "light_dynamic" entities are lights.
TEST(Lights, TheKeysOfTheMapWritersLightEntities) {
  const std::vector<Lights::Light> lights = Lights::FromEntityTokens(Tokens({
      {"classname", "worldspawn"},
      {"classname", "light", "origin", "1 2 3", "light", "300"},
      {"classname", "light_dynamic", "origin", "-64 0 64", "radius", "120", "_color", "1 0.5 0.25",
       "spawnflags", "3", "target", "t1"},
      {"classname", "light_dynamic", "origin", "8 -8.5 1e1"},
  }));
  ASSERT_EQ(lights.size(), 2u);
  EXPECT_EQ(lights[0].origin[0], -64);
  EXPECT_EQ(lights[0].origin[2], 64);
  EXPECT_EQ(lights[0].radius, 120);
  EXPECT_EQ(lights[0].colour[0], 1);
  EXPECT_EQ(lights[0].colour[1], 0.5f);
  EXPECT_EQ(lights[0].colour[2], 0.25f);
  EXPECT_EQ(lights[0].flags, 3);
  // Without the keys: the default radius, white, no flags.
  EXPECT_EQ(lights[1].origin[1], -8.5f);
  EXPECT_EQ(lights[1].origin[2], 10);
  EXPECT_EQ(lights[1].radius, Lights::kDefaultRadius);
  EXPECT_EQ(lights[1].colour[1], 1);
  EXPECT_EQ(lights[1].flags, 0);
}

// A light whose keys the renderer could not use is left out, the others kept.
TEST(Lights, ALightWithABadKeyIsLeftOut) {
  const struct {
    const char* key;
    const char* value;
    bool kept;
  } cases[] = {
      {"radius", "0", false},
      {"radius", "-5", false},
      {"radius", "nan", false},
      {"radius", "inf", false},
      {"radius", "1e39", false},
      {"radius", "12x", false},
      {"radius", " 12 ", true},
      {"origin", "1 2", false},
      {"origin", "1 2 3 4", false},
      {"origin", "1,5 2 3", false},
      {"origin", "", false},
      {"_color", "1 -0.1 0", false},
      {"_color", "0 0 0", true},
      {"spawnflags", "1.5", false},
      {"spawnflags", "99999999999", false},
      // Only the flags the renderer knows reach it.
      {"spawnflags", "5", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " '" + c.value + "'");
    const std::vector<Lights::Light> lights = Lights::FromEntityTokens(Tokens({
        {"classname", "light_dynamic", c.key, c.value},
        {"classname", "light_dynamic"},
    }));
    ASSERT_EQ(lights.size(), c.kept ? 2u : 1u);
    EXPECT_LE(lights[0].flags, 3);
  }
}

TEST(Lights, NoMoreThanTheRendererTakes) {
  std::vector<std::string> tokens;
  for (std::size_t i = 0; i <= Lights::kMaxLights; ++i) {
    for (const char* token : {"{", "classname", "light_dynamic", "}"}) tokens.push_back(token);
  }
  EXPECT_EQ(Lights::FromEntityTokens(tokens).size(), Lights::kMaxLights);
  // A text cut short keeps its whole entities.
  tokens = Tokens({{"classname", "light_dynamic"}});
  for (const char* token : {"{", "classname", "light_dynamic"}) tokens.push_back(token);
  EXPECT_EQ(Lights::FromEntityTokens(tokens).size(), 1u);
}

}  // namespace
