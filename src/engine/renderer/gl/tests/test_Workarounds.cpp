/*
 * Checks the string tests behind the driver workarounds: each looks for a known driver or chip in
 * a GL string and answers with a bool or with the name it matched. An empty optional means the
 * workaround does not apply. The last test checks the default values of the workaround switches.
 */
#include <gtest/gtest.h>

#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/Workarounds.h"

namespace {

TEST(Workarounds, BuggyBindlessMesaVersions) {
  struct Case {
    const char* version;
    const char* buggy;  // null when the version is fine
  };
  // The answer is a normalised name, not a piece of the input: the suffix of "24.1.6-1" is dropped
  // and "mesa" comes back as "Mesa".
  const Case cases[] = {
      {"4.6 (Core Profile) Mesa 24.1.0", "Mesa 24.1.0"},
      {"4.6 (Core Profile) Mesa 24.1.6-1", "Mesa 24.1.6"},
      {"4.6 (Core Profile) mesa 24.1.3", "Mesa 24.1.3"},
      // The patch is compared as a prefix.
      {"4.6 (Core Profile) Mesa 24.1.10", "Mesa 24.1.1"},
      {"4.6 (Core Profile) Mesa 24.2.0", "Mesa 24.2.0"},
      {"4.6 (Core Profile) Mesa 24.1.7", nullptr},
      {"4.6 (Core Profile) Mesa 24.2.1", nullptr},
      {"4.6 (Core Profile) Mesa 24.0.5", nullptr},
      {"4.6 (Core Profile) Mesa 25.0.7", nullptr},
      {"4.6 (Core Profile) Mesa 24.", nullptr},
      {"4.6.0 NVIDIA 550.54", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    std::optional<std::string> buggy = Workaround::BuggyBindlessMesaVersion(c.version);
    if (c.buggy == nullptr) {
      EXPECT_FALSE(buggy);
    } else {
      // No expected name is empty, so a missing answer shows up here as a mismatch with "" instead
      // of throwing.
      EXPECT_EQ(buggy.value_or(""), c.buggy);
    }
  }
}

TEST(Workarounds, DriverAndChipTests) {
  EXPECT_TRUE(Workaround::IsNvidia340Driver("3.3.0 NVIDIA 340.108"));
  EXPECT_TRUE(Workaround::IsNvidia340Driver("3.3.0 nvidia 340.76"));
  EXPECT_FALSE(Workaround::IsNvidia340Driver("4.6.0 NVIDIA 535.183.01"));

  EXPECT_EQ(Workaround::SlowHalfFloatAtiChip("ATI RV370", GLHW_R300, 96).value_or(""), "ATI RV370");
  EXPECT_EQ(Workaround::SlowHalfFloatAtiChip("ATI R300 (rev 1)", GLHW_GENERIC, 0).value_or(""),
            "ATI R300");
  // RV380 is not matched by name. It is caught by the hardware type together with the last
  // argument: 64 gives the collective name, 96 on the next check gives nothing, and 64 without
  // GLHW_R300 is not enough either.
  EXPECT_EQ(Workaround::SlowHalfFloatAtiChip("Gallium on ATI RV380", GLHW_R300, 64).value_or(""),
            "unknown ATI RV3xx");
  EXPECT_FALSE(Workaround::SlowHalfFloatAtiChip("Gallium on ATI RV380", GLHW_R300, 96));
  EXPECT_FALSE(Workaround::SlowHalfFloatAtiChip("ATI RV515", GLHW_GENERIC, 64));

  EXPECT_EQ(Workaround::HyperZBrokenCard("Gallium 0.4 on AMD RV630").value_or(""), "AMD RV630");
  EXPECT_EQ(Workaround::HyperZBrokenCard("gallium 0.4 on amd r600 (drm 2.50)").value_or(""),
            "AMD R600");
  EXPECT_FALSE(Workaround::HyperZBrokenCard("AMD RV710 (DRM 2.50.0)"));
  EXPECT_FALSE(Workaround::HyperZBrokenCard("llvmpipe (LLVM 15.0.6, 256 bits)"));
}

TEST(Workarounds, AllAreOnByDefault) {
  // Reads the live values, so it relies on no earlier test in the process having changed these
  // cvars.
  for (const Cvar::Cvar<bool>* cvar :
       {&Workaround::amdAdrenalinDisableBindlessTexture, &Workaround::mesaForceS3tc,
        &Workaround::missingArbFboUseExtFbo, &Workaround::intelUseFirstProvokingVertex}) {
    EXPECT_TRUE(cvar->Get()) << cvar->Name();
  }
  EXPECT_EQ(Workaround::intelUseFirstProvokingVertex.Name(),
            "workaround.glHardware.intel.useFirstProvokinVertex");
}

}  // namespace
