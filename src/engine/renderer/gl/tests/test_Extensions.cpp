/*
 * Checks how GLimp_CheckExtension sorts an extension into used, ignored or missing, and how
 * GLimp_VertexSkinningLimits turns a uniform count into a bone count. A verdict shows in the
 * return value, in the captured log line and in the two space-separated lists in glConfigExt.
 * Those lists are global and grow from call to call, so the fixture empties them before each test.
 */
#include <gtest/gtest.h>

#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/gl/Extensions.h"
#include "engine/renderer/gl/GLConfig.h"

namespace {

class CheckExtension : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Suppression().enabled = false;
    glConfigExt.glEnabledExtensionsString.clear();
    glConfigExt.glMissingExtensionsString.clear();
    glConfigExt.glCoreProfile = false;
  }
  void TearDown() override { Log::Suppression().enabled = true; }
  TestSupport::CaptureTarget capture;
};

TEST_F(CheckExtension, UsedIgnoredAndMissingExtensionsAreListed) {
  EXPECT_TRUE(GLimp_CheckExtension(0, true, "ARB_buffer_storage", true));
  EXPECT_TRUE(GLimp_CheckExtension(kExtensionRequired, true, "EXT_texture_compression_s3tc", true));
  EXPECT_FALSE(GLimp_CheckExtension(0, true, "ARB_sync", false));
  EXPECT_FALSE(GLimp_CheckExtension(0, false, "ARB_bindless_texture", true));
  // The kExtensionCore3 flag does not help here: SetUp left glCoreProfile false, so the
  // unavailable extension counts as missing.
  EXPECT_FALSE(GLimp_CheckExtension(kExtensionCore3, false, "ARB_texture_float", true));

  EXPECT_TRUE(capture.Contains("...using optional extension GL_ARB_buffer_storage."));
  EXPECT_TRUE(capture.Contains("...using required extension GL_EXT_texture_compression_s3tc."));
  EXPECT_TRUE(capture.Contains("...ignoring optional extension GL_ARB_sync."));
  EXPECT_TRUE(capture.Contains("...missing optional extension GL_ARB_bindless_texture."));
  EXPECT_EQ(glConfigExt.glEnabledExtensionsString,
            "GL_ARB_buffer_storage GL_EXT_texture_compression_s3tc");
  // An ignored extension goes into neither list.
  EXPECT_EQ(glConfigExt.glMissingExtensionsString, "GL_ARB_bindless_texture GL_ARB_texture_float");
}

// In a core profile the kExtensionCore3 flag stands in for availability, the second argument. The
// last argument still wins: ARB_sync is switched off and is therefore ignored, not used.
TEST_F(CheckExtension, CoreThreeExtensionsCountInACoreProfile) {
  glConfigExt.glCoreProfile = true;
  EXPECT_TRUE(GLimp_CheckExtension(kExtensionCore3, false, "ARB_texture_float", true));
  EXPECT_FALSE(GLimp_CheckExtension(kExtensionCore3, false, "ARB_sync", false));
  EXPECT_FALSE(GLimp_CheckExtension(0, false, "ARB_buffer_storage", true));
  EXPECT_EQ(glConfigExt.glEnabledExtensionsString, "GL_ARB_texture_float");
  EXPECT_EQ(glConfigExt.glMissingExtensionsString, "GL_ARB_buffer_storage");
  EXPECT_TRUE(capture.Contains("...ignoring optional extension GL_ARB_sync."));
}

TEST(VertexSkinning, BonesFollowTheVertexUniformComponents) {
  struct Case {
    int uniforms;
    bool enabled;
    bool available;
    int bones;
  };
  // The rows fit (uniforms - 360) / 16, rounded down and held between 0 and 256: 551 gives 11, 552
  // gives 12, and 4472 would give 257. Skinning is available from 12 bones up when enabled; the
  // switch leaves the bone count alone.
  const Case cases[] = {
      {1024, true, true, 41},   {551, true, false, 11},     {552, true, true, 12},
      {344, true, false, 0},    {345, true, false, 0},      {359, true, false, 0},
      {0, true, false, 0},      {4471, true, true, 256},    {4472, true, true, 256},
      {16384, true, true, 256}, {16384, false, false, 256}, {1024, false, false, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uniforms);
    VertexSkinningLimits limits = GLimp_VertexSkinningLimits(c.uniforms, c.enabled);
    EXPECT_EQ(limits.available, c.available);
    EXPECT_EQ(limits.bones, c.bones);
  }
}

}  // namespace
