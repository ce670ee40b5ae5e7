// The material system's draw and dispatch calls per frame follow its materials and views, not the
// surfaces visible: a view towards the near wall, with the visibility data, issues as many as a
// view across both rooms without it.
#include <utility>

#include "engine/renderer/material/tests/DrawCallCounter.h"
#include "engine/renderer/material/tests/MaterialCullingFixture.h"

namespace {

using namespace CullingTest;

class MaterialCalls : public MaterialCulling {
 protected:
  // The draws and dispatches of the last of two frames from the camera at the yaw (the culling
  // lags a frame).
  static std::pair<long, long> CallsPerFrame(float yaw, bool novis) {
    Cvar_Set("r_novis", novis ? "1" : "0");
    const refexport_t& re = *GetRefAPI();
    const refdef_t view = TestSupport::WorldViewFrom(kCamera, yaw);
    std::pair<long, long> calls;
    for (int frame = 0; frame < 2; ++frame) {
      TestSupport::DrawCallCounter counter;
      re.BeginFrame();
      re.ClearScene();
      re.RenderScene(&view);
      re.EndFrame(nullptr, nullptr);
      R_SyncRenderThread();
      calls = {counter.draws, counter.dispatches};
    }
    return calls;
  }
};

INSTANTIATE_TEST_SUITE_P(Threads, MaterialCalls, ::testing::Values(false), TestSupport::ThreadName);

TEST_P(MaterialCalls, TheOpenAndTheEnclosedViewIssueAsManyDrawsAndDispatches) {
  // Towards the wall behind the camera, seeing room A alone; across room A and, through the
  // wall, room B.
  constexpr float kEnclosed = 180, kOpen = 0;
  if (!Load("maps/closed.bsp")) GTEST_SKIP() << "no material system on this GL";
  Cvar_Set("r_gpuOcclusionCulling", "0");
  const std::pair<long, long> enclosed = CallsPerFrame(kEnclosed, false);
  // The big quad's sphere holds the camera.
  EXPECT_EQ(EnabledQuads(), (std::vector<bool>{false, false, true, true}));
  const std::pair<long, long> open = CallsPerFrame(kOpen, true);
  EXPECT_EQ(EnabledQuads(), (std::vector<bool>{true, true, true, false}));
  EXPECT_GT(enclosed.first, 0);
  EXPECT_GT(enclosed.second, 0);
  EXPECT_EQ(open, enclosed);
}

}  // namespace
