// Frames along a short camera path through a lit room of many kinds of stage with a mirror, drawn
// by the material system on the render thread: what it draws at fixed points of the path is what
// the main thread draws there. The path's length keeps the front end filling one record while
// the back end culls and draws from the other, for the race detector's build.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "EveryStageRoom.h"
#include "MapDescription.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/backend/view/tests/ViewTestSupport.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/material/tests/MaterialCullingFixture.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace {

using TestSupport::RgbImage;

constexpr int kWidth = 64, kHeight = 48;
constexpr int kPathFrames = 300;
// Culling lags a frame, and with r_smp the mirror's results reach the walk some frames late:
// each fixed point is held until the picture no longer depends on the way there.
constexpr int kHeldFrames = 8;
constexpr int kFixedPoints[] = {0, 110, 220, kPathFrames - 1};
using CullingTest::kMirrorX;

// The mirror lets its view show through.
const std::string kMirrorShader =
    "textures/frames/mirror { portal\n{\nmap textures/white\nblendFunc GL_DST_COLOR GL_ZERO\n} }\n";

// A room lit red on one side and blue on the other, a row of quads of every kind of stage across
// it and a large mirror on the far wall.
MapWriter::MapDescription MirrorHall() {
  MapWriter::MapDescription map;
  map.rooms = {{{{-256, -256, 0}, {512, 256, 256}}, 0, "textures/mat/wall"}};
  float y = -224;
  for (const char* shader : TestSupport::kFaceShaders) {
    map.faces.push_back({{{{256, y, 24}, {256, y + 40, 24}, {256, y + 40, 72}, {256, y, 72}}},
                         shader});
    y += 56;
  }
  map.faces.push_back({{{{kMirrorX, 128, 48}, {kMirrorX, -128, 48}, {kMirrorX, -128, 208},
                         {kMirrorX, 128, 208}}},
                       "textures/frames/mirror"});
  map.lights = {{{0, -160, 128}, 300, {1, 0.2f, 0.2f}},
                {{0, 160, 128}, 300, {0.2f, 0.2f, 1}},
                {{300, 0, 200}, 400, {0.3f, 0.3f, 0.3f}}};
  return map;
}

struct Camera {
  float origin[3];
  float yaw;
};

// Back and forth before the quads, turning a little.
Camera AlongPath(int frame) {
  const float phase = 2 * float(M_PI) * float(frame) / kPathFrames;
  return {{70 - 50 * std::cos(phase), 60 * std::sin(2 * phase), 128}, 12 * std::sin(3 * phase)};
}

class MaterialFramesOnRenderThread : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    Cvar_Set("r_customwidth", std::to_string(kWidth).c_str());
    Cvar_Set("r_customheight", std::to_string(kHeight).c_str());
    Cvar_Set("r_materialSystem", "1");
    Cvar_Set("r_gpuOcclusionCulling", "1");
  }
  void TearDown() override {
    Cvar_Reset("r_materialSystem");
    Cvar_Reset("r_gpuOcclusionCulling");
    ShaderRegistryTest::TearDown();
  }

  // Starts the renderer anew over the hall with r_smp on or off; false when this GL has no
  // material system.
  bool Load(bool smp) {
    if (started_) {
      GetRefAPI()->Shutdown(true);
      started_ = false;
      Hunk_Clear();
    }
    Cvar_Set("r_smp", smp ? "1" : "0");
    StartWith({{"textures/white.png", TestSupport::SolidPng(4, 4, 255)},
               {"scripts/frames.shader", TestSupport::kShaders + kMirrorShader},
               {"maps/hall.bsp", MapWriter::WriteBsp(MirrorHall())}});
    GetRefAPI()->LoadWorld("maps/hall.bsp");
    return rendererGlobals.world != nullptr && glConfigExt.usingMaterialSystem;
  }

  // A frame of the world, a dynamic light and the mirror's portal entity from camera; with
  // read, the window before the swap and the frame's material draws.
  static RgbImage Frame(const Camera& camera, bool read) {
    const refexport_t& re = *GetRefAPI();
    // The back end's counts are read while the render thread is idle.
    if (read) R_SyncRenderThread();
    const int drawsBefore = read ? backEnd.pc.materialDraws : 0;
    re.BeginFrame();
    re.ClearScene();
    CullingTest::AddMirrorEntity();
    const vec3_t light = {200, 0, 48};
    re.AddLightToScene(light, 160, 1, 0.2f, 1, 0.2f, 0, 0);
    refdef_t view = TestSupport::WorldViewFrom(camera.origin, camera.yaw);
    view.width = kWidth;
    view.height = kHeight;
    re.RenderScene(&view);
    RgbImage drawn;
    if (read) {
      R_SyncRenderThread();
      drawn = TestSupport::ReadWindow(kWidth, kHeight);
      EXPECT_GT(backEnd.pc.materialDraws, drawsBefore) << "the world is not drawn by materials";
    }
    re.EndFrame(nullptr, nullptr);
    return drawn;
  }

  static RgbImage Held(const Camera& camera) {
    for (int k = 1; k < kHeldFrames; ++k) Frame(camera, false);
    return Frame(camera, true);
  }

  // The pictures at the fixed points; with the whole path, every frame of it drawn on the way.
  static std::vector<RgbImage> Pictures(bool wholePath) {
    std::vector<RgbImage> pictures;
    std::size_t next = 0;
    for (int frame = 0; frame < kPathFrames && next < std::size(kFixedPoints); ++frame) {
      if (frame == kFixedPoints[next]) {
        pictures.push_back(Held(AlongPath(frame)));
        ++next;
      } else if (wholePath) {
        Frame(AlongPath(frame), false);
      }
    }
    R_SyncRenderThread();
    return pictures;
  }

  TestSupport::CaptureTarget capture;
};

INSTANTIATE_TEST_SUITE_P(Threads, MaterialFramesOnRenderThread, ::testing::Values(true),
                         TestSupport::ThreadName);

TEST_P(MaterialFramesOnRenderThread, DrawWhatTheMainThreadDraws) {
  if (!Load(false)) GTEST_SKIP() << "no material system on this GL";
  const std::vector<RgbImage> expected = Pictures(false);

  ASSERT_TRUE(Load(true));
  ASSERT_TRUE(glConfig.smpActive);
  const std::vector<RgbImage> drawn = Pictures(true);

  ASSERT_EQ(drawn.size(), expected.size());
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const std::string label = "smp_frame_" + std::to_string(kFixedPoints[k]);
    EXPECT_TRUE(TestSupport::ImagesMatch(drawn[k], expected[k], {1, 0}, testing::TempDir(), label));
  }
  EXPECT_FALSE(capture.Contains("MAX_VIEWS"));
  EXPECT_FALSE(capture.Contains("Failed buffer"));
  EXPECT_FALSE(capture.Contains("cannot draw this world"));
}

}  // namespace
