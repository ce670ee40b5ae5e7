/*
 * Checks the legacy cvars' defaults, flags and range corrections, and the latching of both legacy
 * and typed settings. Each fixture test starts by registering the legacy cvars, and registers
 * again whenever it wants a changed value checked or a latched one taken into use. Cvars are
 * shared by the whole process, so tests that change one put its default back for those that
 * follow.
 */
#include <gtest/gtest.h>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/settings/Settings.h"

namespace {

class LegacyCvars : public ::testing::Test {
 protected:
  void SetUp() override {
    // Suppression stays off during a fixture test because the range tests search the captured log
    // for warnings; TearDown turns it on again.
    Log::Suppression().enabled = false;
    R_RegisterLegacyCvars();
  }
  void TearDown() override { Log::Suppression().enabled = true; }
  TestSupport::CaptureTarget capture;
};

TEST_F(LegacyCvars, RegistrationGivesDefaultsAndFlags) {
  struct Row {
    const cvar_t* cvar;
    const char* value;
    int flags;
  };
  const Row rows[] = {
      {r_mode, "-2", Cvar::ARCHIVE_WHEN_SET | Cvar::LATCH_LEGACY},
      {r_sdlDriver, "", Cvar::READ_ONLY},
      {r_drawBuffer, "GL_BACK", Cvar::CHEAT},
      {r_checkGLErrors, "-1", 0},
      {r_textureMode, "GL_LINEAR_MIPMAP_LINEAR", Cvar::ARCHIVE_WHEN_SET},
      {r_showImages, "0", Cvar::TEMPORARY},
      {r_precomputedLighting, "1", Cvar::LATCH_LEGACY | Cvar::CHEAT},
      {r_maxpolyverts, "100000", Cvar::LATCH_LEGACY},
      {r_ignore, "1", Cvar::CHEAT},
  };
  for (const Row& row : rows) {
    ASSERT_NE(row.cvar, nullptr);
    SCOPED_TRACE(row.cvar->name);
    EXPECT_STREQ(row.cvar->string, row.value);
    // ARCHIVED is masked out, so a row passes whether or not that bit is set.
    EXPECT_EQ(row.cvar->flags & ~Cvar::ARCHIVED, row.flags);
  }
  // Holds only while nothing earlier in the process has called R_CopyShadowMapSizes, since the
  // arrays are never zeroed again.
  EXPECT_EQ(shadowMapResolutions[0], 0);  // copied only by a start
  R_CopyShadowMapSizes();
  EXPECT_EQ(shadowMapResolutions, (std::array<int, 5>{1024, 512, 256, 128, 64}));
  EXPECT_EQ(sunShadowMapResolutions, (std::array<int, 5>{1024, 1024, 1024, 1024, 1024}));
}

TEST_F(LegacyCvars, RangeChecksCorrectWithAWarning) {
  struct Case {
    const char* name;
    const char* value;
    const char* corrected;
    const char* warning;
  };
  // The corrected text shows which check acted: the integral check turns 2.5 into "2", while a
  // clamp writes the bound with six decimals, as 7 becomes "2.000000". The valid 0.75 keeps its
  // text, and its empty warning means that no cvar warning may appear.
  const Case cases[] = {
      {"r_parallelShadowSplits", "2.5", "2",
       "cvar 'r_parallelShadowSplits' must be integral (2.500000)"},
      {"r_lightScissors", "7", "2.000000", "cvar 'r_lightScissors' out of range (7 > 2)"},
      {"r_forceAmbient", "-0.5", "0.000000", "cvar 'r_forceAmbient' out of range (-0.5 < 0)"},
      {"r_rimExponent", "0.75", "0.75", ""},
      {"r_shadowMapSizeSunLow", "100", "512.000000",
       "cvar 'r_shadowMapSizeSunLow' out of range (100 < 512)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    capture.Clear();
    Cvar_Set(c.name, c.value);
    R_RegisterLegacyCvars();
    EXPECT_STREQ(Cvar_VariableString(c.name), c.corrected);
    if (c.warning[0] != '\0') {
      EXPECT_TRUE(capture.Contains(c.warning));
    } else {
      EXPECT_FALSE(capture.Contains("cvar '"));
    }
    // Registering after the reset lets the default take effect before the next case.
    Cvar_Reset(c.name);
    R_RegisterLegacyCvars();
  }
}

// A latched cvar would only get a latched correction and keep its bad value for this start.
TEST_F(LegacyCvars, ALatchedCvarTakesItsCorrectionAtOnce) {
  Cvar_Set("r_maxpolys", "100");
  EXPECT_EQ(r_maxpolys->integer, 10000);  // latched until the next registration
  R_RegisterLegacyCvars();
  EXPECT_TRUE(capture.Contains("cvar 'r_maxpolys' out of range (100 < 600)"));
  EXPECT_STREQ(r_maxpolys->string, "600.000000");
  EXPECT_EQ(r_maxpolys->integer, 600);
  // A null latchedString shows that the correction to 600 is in force and not pending.
  EXPECT_EQ(r_maxpolys->latchedString, nullptr);
  EXPECT_NE(Cvar_FindVar("r_maxpolys")->flags & Cvar::LATCH_LEGACY, 0);

  Cvar_Set("r_maxpolyverts", "-5");
  R_RegisterLegacyCvars();
  EXPECT_STREQ(r_maxpolyverts->string, "3000.000000");
  // The cvar stays latched: the next change waits for the next start again.
  Cvar_Set("r_maxpolyverts", "5000");
  EXPECT_EQ(r_maxpolyverts->integer, 3000);
  R_RegisterLegacyCvars();
  EXPECT_EQ(r_maxpolyverts->integer, 5000);
  // Both cvars are latched, so the reset needs a registration to take effect.
  for (const char* name : {"r_maxpolys", "r_maxpolyverts"}) {
    Cvar_Reset(name);
    R_RegisterLegacyCvars();
  }
}

// Needs no fixture, as typed settings are global objects and not registered by
// R_RegisterLegacyCvars.
TEST(TypedSettings, DefaultsRangesAndLatching) {
  EXPECT_EQ(r_lightMode.Get(), 3);
  EXPECT_EQ(cg_shadows.Get(), 1);
  EXPECT_TRUE(r_drawSky.Get());
  EXPECT_FALSE(r_dpMaterial.Get());
  EXPECT_TRUE(r_depthShaders.Get());
  EXPECT_EQ(r_portalDefaultRange.Get(), 1024.0f);
  Cvar::SetValue("r_realtimeLightLayers", "65");
  // Typed ranges refuse where legacy ones clamp: 65 is above 64, and the old 4 remains.
  EXPECT_EQ(r_realtimeLightLayers.Get(), 4);

  R_LatchSettings();
  Cvar::SetValue("r_lightMode", "1");
  EXPECT_EQ(r_lightMode.Get(), 3);
  R_LatchSettings();
  EXPECT_EQ(r_lightMode.Get(), 1);
  // Restores the default, which again needs a latch call to show.
  Cvar::SetValue("r_lightMode", "3");
  R_LatchSettings();
  EXPECT_EQ(r_lightMode.Get(), 3);
}

}  // namespace
