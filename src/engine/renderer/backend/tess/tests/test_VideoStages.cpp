// A "videoMap" stage from a shader script over a ROQ file in a package, drawn by a command the
// back end runs in the frames of a client, on the main thread and on the render thread: each
// back-end time shows the frame the decoder gives for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/renderer/backend/tess/StageIterators.h"
#include "engine/renderer/backend/tess/Surfaces.h"
#include "engine/renderer/backend/tess/Tessellator.h"
#include "engine/renderer/backend/tess/tests/WindowQuad.h"
#include "engine/renderer/cinematics/Videos.h"
#include "engine/renderer/cinematics/tests/RoqWriter.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace {

using TestSupport::RgbImage;

constexpr int kVideoWidth = 32;
constexpr int kVideoHeight = 16;
constexpr int kFrames = 8;

// Frame k: its left half luma k % 4 of the codebook, its right half the next one.
std::string Clip() {
  std::string bytes = RoqTest::Header() + RoqTest::Info(kVideoWidth, kVideoHeight);
  bytes += RoqTest::Codebook({{{40, 40, 40, 40}, 90, 160},
                              {{100, 100, 100, 100}, 128, 128},
                              {{160, 160, 160, 160}, 200, 60},
                              {{220, 220, 220, 220}, 128, 128}},
                             {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  for (int k = 0; k < kFrames; ++k) {
    bytes += RoqTest::FrameWriter()
                 .Codes(4, 2, {uint8_t(k % 4)})
                 .Codes(4, 2, {uint8_t((k + 1) % 4)})
                 .Chunk();
  }
  return bytes;
}

// The current frame the decoder shows after decoding up to frame target.
std::vector<uint8_t> DecodedFrame(int target) {
  auto video = RoqTest::PlayingRecord(Clip());
  while (video->frameNum < target) R_HandleVideoChunk(*video);
  return video->currentFrame;
}

// The frame on a quad filling a width × height window, s left to right and t bottom to top,
// sampled linearly and clamped to the edge as the GL does.
RgbImage OnTheWindow(const std::vector<uint8_t>& rgba, int width, int height) {
  RgbImage image(width, height);
  auto texel = [&](int x, int y, int c) {
    x = std::clamp(x, 0, kVideoWidth - 1);
    y = std::clamp(y, 0, kVideoHeight - 1);
    return float(rgba[(std::size_t(y) * kVideoWidth + std::size_t(x)) * 4 + std::size_t(c)]);
  };
  for (int y = 0; y < height; ++y) {
    float v = (1.0f - (float(y) + 0.5f) / float(height)) * kVideoHeight - 0.5f;
    int y0 = int(std::floor(v));
    float fy = v - float(y0);
    for (int x = 0; x < width; ++x) {
      float u = (float(x) + 0.5f) / float(width) * kVideoWidth - 0.5f;
      int x0 = int(std::floor(u));
      float fx = u - float(x0);
      for (int c = 0; c < 3; ++c) {
        float top = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
        float bottom = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
        image.At(x, y)[c] = uint8_t(std::lround(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return image;
}

// Draws the window-filling quad with the shader at a back-end time and reads the window, on the
// thread that runs the back end.
class DrawAtTimeCommand : public RenderCommand {
 public:
  const RenderCommand* ExecuteSelf() const override {
    backEnd.refdef.time = time;
    backEnd.refdef.timeSeconds = float(time) * 0.001f;
    backEnd.projection2D = false;
    GL_ClearColor(0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    TessTest::DrawWindowQuad(Tess_StageIteratorColor, shader);
    *window = TestSupport::ReadWindow(glConfig.vidWidth, glConfig.vidHeight);
    return NextCommand(this);
  }
  shader_t* shader;
  RgbImage* window;
  int time;
};

class VideoStages : public TestSupport::ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    StartWith({{"video/clip.roq", Clip()},
               {"scripts/video.shader", "textures/clip { {\nvideoMap clip\n} }\n"}});
    shader_ = R_FindShader("textures/clip", shaderKind_t::SHADER_3D_DYNAMIC, 0);
    ASSERT_FALSE(shader_->isDefault);
    ASSERT_GE(shader_->StageCount(), 1);
    shaderStage_t& stage = shader_->stages[0];
    ASSERT_TRUE(stage.bundles[TB_COLORMAP].showsVideo);
    stage.glState = GLS_DEPTHTEST_DISABLE;
    shader_->cull = faceCull_t::TWO_SIDED;
    R_SyncRenderThread();
    start_ = R_VideoRecord(unsigned(stage.bundles[TB_COLORMAP].videoHandle)).startTime;
  }
  void TearDown() override {
    R_SyncRenderThread();
    R_ForgetVideos();
    ShaderRegistryTest::TearDown();
  }

  // The window after a frame whose back end draws the quad at that time after the video's start.
  RgbImage DrawnAt(int sinceStart) {
    RgbImage window;
    GetRefAPI()->BeginFrame();
    auto* command = R_GetCommandBuffer<DrawAtTimeCommand>();
    EXPECT_NE(command, nullptr);
    if (command != nullptr) {
      command->shader = shader_;
      command->window = &window;
      command->time = start_ + sinceStart;
    }
    GetRefAPI()->EndFrame(nullptr, nullptr);
    R_SyncRenderThread();
    return window;
  }

  shader_t* shader_ = nullptr;
  int start_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Threads, VideoStages, ::testing::Bool(), TestSupport::ThreadName);

TEST_P(VideoStages, EachTimeShowsTheFrameOfTheTime) {
  struct Case {
    const char* label;
    int sinceStart;
    int frame;
  };
  const Case cases[] = {
      // The first frame shows from the start; 30 frames a second after it.
      {"start", 0, 1},   {"same frame", 20, 1}, {"fourth", 100, 3},
      {"sixth", 200, 6}, {"last", 250, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RgbImage window = DrawnAt(c.sinceStart);
    RgbImage expected = OnTheWindow(DecodedFrame(c.frame), glConfig.vidWidth, glConfig.vidHeight);
    EXPECT_TRUE(TestSupport::ImagesMatch(window, expected, {3, 0.0}, testing::TempDir(),
                                         std::string("video-") + c.label));
  }
}

}  // namespace
