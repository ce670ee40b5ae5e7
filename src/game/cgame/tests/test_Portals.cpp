// The test game's client module reads the level's portals from its entity tokens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/cgame/Portals.h"
#include "game/cgame/tests/EntityTokens.h"

namespace {

void ExpectVector(const float (&v)[3], float x, float y, float z) {
  EXPECT_NEAR(v[0], x, 1e-5f);
  EXPECT_NEAR(v[1], y, 1e-5f);
  EXPECT_NEAR(v[2], z, 1e-5f);
}

TEST(Portals, MirrorsAndCamerasOfTheEntityText) {
  const std::vector<Portals::Portal> portals = Portals::FromEntityTokens(Tokens({
      {"classname", "worldspawn"},
      {"classname", "misc_portal_surface", "origin", "-17 -76 56"},
      {"classname", "misc_portal_surface", "origin", "1 2 3", "target", "far"},
      // Only a camera answers to the target.
      {"classname", "info_notnull", "targetname", "far", "origin", "9 9 9"},
      {"classname", "misc_portal_camera", "targetname", "far", "origin", "496 0 64", "angles",
       "0 90 0"},
      {"classname", "misc_portal_surface", "origin", "5 5 5", "target", "nowhere"},
  }));
  ASSERT_EQ(portals.size(), 2u);
  // A mirror's camera is its own origin.
  ExpectVector(portals[0].origin, -17, -76, 56);
  ExpectVector(portals[0].camera, -17, -76, 56);
  ExpectVector(portals[1].origin, 1, 2, 3);
  ExpectVector(portals[1].camera, 496, 0, 64);
  // Yaw 90: forward along +y, left along -x.
  ExpectVector(portals[1].axis[0], 0, 1, 0);
  ExpectVector(portals[1].axis[1], -1, 0, 0);
  ExpectVector(portals[1].axis[2], 0, 0, 1);
}

TEST(Portals, PitchTurnsTheCameraDown) {
  const std::vector<Portals::Portal> portals = Portals::FromEntityTokens(Tokens({
      {"classname", "misc_portal_surface", "target", "c"},
      {"classname", "misc_portal_camera", "targetname", "c", "angles", "90 0 0"},
  }));
  ASSERT_EQ(portals.size(), 1u);
  ExpectVector(portals[0].axis[0], 0, 0, -1);
  ExpectVector(portals[0].axis[2], 1, 0, 0);
}

TEST(Portals, ATextCutShortKeepsItsWholeEntities) {
  std::vector<std::string> tokens =
      Tokens({{"classname", "misc_portal_surface", "origin", "1 1 1"}});
  for (const char* token : {"{", "classname", "misc_portal_surface", "origin"}) {
    tokens.push_back(token);
  }
  EXPECT_EQ(Portals::FromEntityTokens(tokens).size(), 1u);
  // A stray token where an entity should start ends the text.
  EXPECT_TRUE(Portals::FromEntityTokens({"classname", "{", "}"}).empty());
  EXPECT_TRUE(Portals::FromEntityTokens({}).empty());
}

}  // namespace
