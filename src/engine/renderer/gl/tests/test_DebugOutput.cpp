/*
 * Checks which GL debug messages are kept and how they are worded, by mode, minimum severity and
 * type, and pins the memory layout of GLConfig. The message tests go through Text, which calls the
 * formatter with fixed message text and no GL context.
 */
#include <gtest/gtest.h>

#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"

namespace {

// A dropped message becomes "-", so that kept and dropped ones can be compared as plain strings.
std::string Text(int mode, int severityMin, GLenum type, GLenum severity) {
  return GLimp_DebugMessageText(mode, severityMin, type, severity, "the message").value_or("-");
}

// Modes 0 and -1 drop the message, 1 to 6 keep one type each, and 7 keeps every type tried, even
// unknown ones.
TEST(DebugOutput, ModeKeepsOneTypeOrAll) {
  constexpr GLenum kHigh = GL_DEBUG_SEVERITY_HIGH;
  EXPECT_EQ(Text(0, 1, GL_DEBUG_TYPE_ERROR, kHigh), "-");
  EXPECT_EQ(Text(-1, 1, GL_DEBUG_TYPE_ERROR, kHigh), "-");
  EXPECT_EQ(Text(1, 1, GL_DEBUG_TYPE_ERROR, kHigh),
            "DEBUG_TYPE_ERROR: severity: high msg: the message");
  EXPECT_EQ(Text(1, 1, GL_DEBUG_TYPE_PERFORMANCE, kHigh), "-");
  const GLenum types[] = {GL_DEBUG_TYPE_ERROR,
                          GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR,
                          GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR,
                          GL_DEBUG_TYPE_PORTABILITY,
                          GL_DEBUG_TYPE_PERFORMANCE,
                          GL_DEBUG_TYPE_OTHER};
  for (int mode = 1; mode <= 6; ++mode) {
    SCOPED_TRACE(mode);
    for (int t = 0; t < 6; ++t) {
      // Mode n keeps only entry n - 1: mode 3 passes types[2], undefined behaviour, and drops the
      // other five.
      EXPECT_EQ(Text(mode, 1, types[t], kHigh) != "-", t == mode - 1);
    }
  }
  EXPECT_EQ(Text(7, 1, GL_DEBUG_TYPE_MARKER, kHigh),
            "DEBUG_TYPE_MARKER: severity: high msg: the message");
  EXPECT_EQ(Text(7, 1, 0x1234, kHigh), "DEBUG_TYPE_UNKNOWN: severity: high msg: the message");
  EXPECT_EQ(Text(7, 1, GL_DEBUG_TYPE_PORTABILITY, kHigh),
            "DEBUG_TYPE_PORTABILITY: severity: high msg: the message");
}

// Mode 7 lets the type through, so a "-" here can only come from the severity. Notification ranks
// 1, low 2 and medium 3, and a message is kept when its rank is at least the minimum.
TEST(DebugOutput, SeverityBelowTheMinimumIsDropped) {
  constexpr GLenum kType = GL_DEBUG_TYPE_OTHER;
  EXPECT_EQ(Text(7, 2, kType, GL_DEBUG_SEVERITY_NOTIFICATION), "-");
  EXPECT_EQ(Text(7, 1, kType, GL_DEBUG_SEVERITY_NOTIFICATION),
            "DEBUG_TYPE_OTHER: severity: notification msg: the message");
  EXPECT_EQ(Text(7, 2, kType, GL_DEBUG_SEVERITY_LOW),
            "DEBUG_TYPE_OTHER: severity: low msg: the message");
  EXPECT_EQ(Text(7, 3, kType, GL_DEBUG_SEVERITY_LOW), "-");
  EXPECT_EQ(Text(7, 3, kType, GL_DEBUG_SEVERITY_MEDIUM),
            "DEBUG_TYPE_OTHER: severity: med msg: the message");
  EXPECT_EQ(Text(7, 4, kType, GL_DEBUG_SEVERITY_MEDIUM), "-");
  // An unknown severity ranks as low.
  EXPECT_EQ(Text(7, 2, kType, 0x4321), "DEBUG_TYPE_OTHER: severity: none msg: the message");
  EXPECT_EQ(Text(7, 3, kType, 0x4321), "-");
}

// Adding, removing or resizing a field of GLConfig shows up here; the two offsets help to tell
// whether the change lies before or after them.
TEST(GLConfig, RecordLayoutIsFixed) {
  EXPECT_EQ(sizeof(GLConfig), 3120u);
  EXPECT_EQ(offsetof(GLConfig, vendorString), 1024u);
  EXPECT_EQ(offsetof(GLConfig, displayAspect), 3096u);
}

}  // namespace
