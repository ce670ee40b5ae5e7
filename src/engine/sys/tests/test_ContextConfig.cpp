/*
 * Pins down the order of the context candidates, the wording of descriptions, and how a request
 * changes a preferred context. The request cases form a table: each row is run through
 * GLimp_RequestedContext under its own log capture, and both the returned context and the logged
 * line are compared.
 */
#include <gtest/gtest.h>

#include "engine/core/Cvar.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/sys/ContextConfig.h"

namespace {

constexpr GLContextConfig kCore32{3, 2, GLProfile::CORE, 24};
constexpr GLContextConfig kCompat21{2, 1, GLProfile::COMPATIBILITY, 24};

TEST(ContextConfig, CandidatesAndDescriptions) {
  auto candidates = GLimp_ContextCandidates();
  ASSERT_EQ(candidates.size(), 19u);
  // Packs the version into one number, so 4.6 becomes 46.
  EXPECT_EQ(candidates[0].major * 10 + candidates[0].minor, 46);
  int flagged = 0;
  for (const GLContextCandidate& row : candidates) flagged += row.flagged;
  EXPECT_EQ(flagged, 9);
  // These checks go by position, so adding or moving a candidate row means updating the indices as
  // well as the totals above.
  EXPECT_TRUE(candidates[8].flagged);  // 3.2 core
  EXPECT_EQ(candidates[8].profile, GLProfile::CORE);
  EXPECT_FALSE(candidates[9].flagged);  // 3.1 compatibility
  EXPECT_TRUE(candidates[11].flagged);  // 2.1 compatibility
  EXPECT_EQ(GLimp_CandidateColorBits()[0], 24);
  EXPECT_EQ(GLimp_CandidateColorBits()[1], 16);
  EXPECT_EQ(GLimp_ContextDescription(kCore32), "24-bit OpenGL 3.2 core");
  EXPECT_EQ(GLimp_ContextDescription({2, 1, GLProfile::COMPATIBILITY, 16}),
            "16-bit OpenGL 2.1 compatibility");
}

// One call with its expected outcome. The name only labels failures, and logged needs to be just a
// part of the captured line.
struct RequestCase {
  const char* name;
  GLContextConfig preferred;
  GLContextRequest request;
  bool glewSupportsCore;
  GLContextConfig expected;
  const char* logged;  // a line the choice logs, or ""
};

TEST(ContextConfig, TheCvarsRequestAContext) {
  // Applies to the whole process, so the last line of the test sets the level to notice again. The
  // EXPECT checks don't leave the test when they fail, so that line is still reached after a
  // mismatch.
  Cvar::SetValue("logs.level.glconfig", "debug");
  // A zero asks for nothing. From a preferred 3.2 core, asking for 2.0 or 3.1 switches to
  // compatibility while 4.5 stays core; 3.0 with core asked gets core. Major 1 is dropped and the
  // preferred context kept, and a minor of -3 counts as 0.
  const RequestCase cases[] = {
      {"no request", kCore32, {"", 0, 0, 0}, true, kCore32, ""},
      {"compat forced",
       kCore32,
       {"COMPAT", 0, 0, 0},
       true,
       {3, 2, GLProfile::COMPATIBILITY, 24},
       "Compatibility profile is forced by r_glProfile"},
      {"core forced",
       kCompat21,
       {"core", 0, 0, 0},
       true,
       {2, 1, GLProfile::CORE, 24},
       "Core profile is forced by r_glProfile"},
      {"core with old GLEW",
       kCompat21,
       {"core", 0, 0, 0},
       false,
       kCompat21,
       "Core profile is ignored from r_glProfile"},
      {"major 1",
       kCore32,
       {"", 1, 5, 0},
       true,
       kCore32,
       "OpenGL 1.5 is not supported, trying 3.2 instead"},
      {"2.0 is 2.1",
       kCore32,
       {"", 2, 0, 0},
       true,
       {2, 1, GLProfile::COMPATIBILITY, 24},
       "OpenGL 2.0 is not supported, trying 2.1 instead"},
      {"3.1 compatibility",
       kCore32,
       {"", 3, 1, 0},
       true,
       {3, 1, GLProfile::COMPATIBILITY, 24},
       "GL version 3.1 is forced by r_glMajorVersion and r_glMinorVersion"},
      {"3.0 with core asked", kCompat21, {"core", 3, 0, 0}, true, {3, 0, GLProfile::CORE, 24}, ""},
      {"4.5 keeps core",
       kCore32,
       {"", 4, 5, 0},
       true,
       {4, 5, GLProfile::CORE, 24},
       "GL version 4.5 is forced"},
      {"negative minor", kCore32, {"", 4, -3, 0}, true, {4, 0, GLProfile::CORE, 24}, ""},
      {"16 bits",
       kCore32,
       {"", 0, 0, 16},
       true,
       {3, 2, GLProfile::CORE, 16},
       "Color framebuffer bitness 16 is forced by r_colorbits"},
      {"24 bits asked", kCore32, {"", 0, 0, 24}, true, kCore32, ""},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new capture for each row, so that a line logged by an earlier row can't satisfy a later
    // one.
    TestSupport::CaptureTarget capture;
    GLContextConfig requested = GLimp_RequestedContext(c.preferred, c.request, c.glewSupportsCore);
    EXPECT_EQ(requested, c.expected) << GLimp_ContextDescription(requested);
    if (c.logged[0] != '\0') {
      EXPECT_TRUE(capture.Contains(c.logged));
    }
  }
  // The table can only check that a line is present. This call checks an absence: asking for the
  // 24 bits already preferred must not be reported as forced.
  TestSupport::CaptureTarget capture;
  GLimp_RequestedContext(kCore32, {"", 0, 0, 24}, true);
  EXPECT_FALSE(capture.Contains("bitness"));
  Cvar::SetValue("logs.level.glconfig", "notice");
}

}  // namespace
