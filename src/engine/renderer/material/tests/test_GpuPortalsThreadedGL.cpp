// With r_smp the front end holds no GL context: the portal walk reads the results the back end
// copied for the frame record it fills, and the mirror views follow a few frames late.
#include "engine/renderer/material/tests/MaterialCullingFixture.h"

namespace {

using namespace CullingTest;

class GpuPortalsOnRenderThread : public MaterialCulling {};

INSTANTIATE_TEST_SUITE_P(Threads, GpuPortalsOnRenderThread, ::testing::Values(true),
                         TestSupport::ThreadName);

TEST_P(GpuPortalsOnRenderThread, TheMirrorViewsComeFromTheCopiedResults) {
  if (!Load("maps/mirrors.bsp")) GTEST_SKIP() << "no material system on this GL";
  Cvar_Set("r_gpuOcclusionCulling", "1");
  RenderFrames(1, false, true);
  // The first frame had no results: its record holds the main view alone.
  uint32_t views = std::max(backEndData[0]->materialViews.count,
                            backEndData[1]->materialViews.count);
  EXPECT_EQ(views, 1u);
  RenderFrames(6, false, true);
  views = std::max(backEndData[0]->materialViews.count, backEndData[1]->materialViews.count);
  EXPECT_EQ(views, 10u);
  EXPECT_FALSE(capture.Contains("MAX_VIEWS"));
  EXPECT_FALSE(capture.Contains("Failed buffer"));
}

}  // namespace
