// A renderer started over shader scripts for the view back end's GL tests, with scenes of
// coloured quads seen from the origin along +x, the commands a frame queued, and the pictures
// the window and the main framebuffer hold.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/commands/tests/CommandQueueFixture.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/tests/RegistryTestSupport.h"
#include "engine/renderer/state/SceneRecords.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace TestSupport {

constexpr int kWidth = 320, kHeight = 240;

inline std::vector<FsTest::ZipMember> ViewShaders() {
  return {
      {"textures/white.png", SolidPng(4, 4, 255)},
      {"scripts/view.shader",
       "textures/opaque { cull none {\nmap textures/white\nrgbGen vertex\n} }\n"
       "textures/opaque2 { cull none {\nmap textures/white\nrgbGen vertex\n} }\n"
       "textures/glow { cull none sort additive {\nmap textures/white\nblendFunc GL_ONE GL_ONE\n"
       "rgbGen vertex\n} }\n"},
  };
}

// A quad at distance depth facing the camera, covering the window pixels [left, right) ×
// [top, bottom) of a 320 × 240 view with a 90 degree horizontal field of view.
struct ScreenQuad {
  float depth;
  int left, top, right, bottom;
  std::uint32_t rgb;
};

// A world view of the whole window from origin, turned yaw degrees from +x towards +y.
inline refdef_t WorldViewFrom(const float origin[3], float yaw = 0) {
  refdef_t view{};
  view.width = kWidth;
  view.height = kHeight;
  view.fovX = 90;
  view.fovY = 73.739795f;  // tan(fovY / 2) = 0.75: square pixels
  const float radians = yaw * float(M_PI) / 180;
  view.viewAxis[0][0] = std::cos(radians);
  view.viewAxis[0][1] = std::sin(radians);
  view.viewAxis[1][0] = -std::sin(radians);
  view.viewAxis[1][1] = std::cos(radians);
  view.viewAxis[2][2] = 1;
  for (int k = 0; k < 3; ++k) view.viewOrigin[k] = origin[k];
  return view;
}

// The window after a frame of the view alone: what it leaves undrawn shows black, through the
// 2D shader background.
inline RgbImage DrawnOverBlack(qhandle_t background, const refdef_t& view) {
  const refexport_t& re = *GetRefAPI();
  re.BeginFrame();
  const float black[4] = {0, 0, 0, 1};
  re.SetColor(black);
  re.DrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, background);
  re.SetColor(nullptr);
  re.ClearScene();
  re.RenderScene(&view);
  R_SyncRenderThread();
  RgbImage drawn = ReadWindow(kWidth, kHeight);
  re.EndFrame(nullptr, nullptr);
  return drawn;
}

class ViewTest : public ShaderRegistryTest {
 protected:
  void SetUp() override {
    ShaderRegistryTest::SetUp();
    StartWith(ViewShaders());
    RegisterShaders();
  }

  // Starts the renderer anew, for settings read at the start.
  void Restart() {
    re_.Shutdown(true);
    started_ = false;
    StartWith(ViewShaders());
    RegisterShaders();
  }

  void RegisterShaders() {
    opaque_ = Shader("textures/opaque");
    opaque2_ = Shader("textures/opaque2");
    glow_ = Shader("textures/glow");
    backgroundShader_ = RE_RegisterShaderFromImage("test/background", rendererGlobals.whiteImage);
  }

  static qhandle_t Shader(const char* name) {
    shader_t* shader = R_FindShader(name, shaderKind_t::SHADER_3D_DYNAMIC, 0);
    EXPECT_FALSE(shader->isDefault) << name;
    return shader->index;
  }

  // Pixels to world coordinates: y to the left, z up, 160 pixels per unit of distance.
  void AddQuad(qhandle_t shader, const ScreenQuad& q) {
    auto y = [&](int px) { return (160.0f - float(px)) / 160.0f * q.depth; };
    auto z = [&](int py) { return (120.0f - float(py)) / 160.0f * q.depth; };
    const uint8_t c[4] = {uint8_t(q.rgb >> 16), uint8_t(q.rgb >> 8), uint8_t(q.rgb), 255};
    const float corners[4][2] = {{y(q.left), z(q.top)},
                                 {y(q.right), z(q.top)},
                                 {y(q.right), z(q.bottom)},
                                 {y(q.left), z(q.bottom)}};
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    polyVert_t verts[4];
    for (int i = 0; i < 4; ++i) {
      verts[i] = {
          {q.depth, corners[i][0], corners[i][1]}, {st[i][0], st[i][1]}, {c[0], c[1], c[2], c[3]}};
    }
    re_.AddPolyToScene(shader, 4, verts, 1, 4);
  }

  static refdef_t View(uint32_t flags = RDF_NOWORLDMODEL) {
    refdef_t view{};
    view.width = kWidth;
    view.height = kHeight;
    view.fovX = 90;
    view.fovY = 73.739795f;  // tan(fovY / 2) = 0.75: square pixels
    for (int i = 0; i < 3; ++i) view.viewAxis[i][i] = 1;
    view.flags = flags;
    return view;
  }

  // The commands of that type queued so far in the frame.
  template <typename Command>
  static std::vector<Command*> QueuedOf() {
    std::vector<Command*> found;
    for (RenderCommand* command : QueuedCommands()) {
      if (auto* cast = dynamic_cast<Command*>(command)) found.push_back(cast);
    }
    return found;
  }

  // Begins a frame whose window shows background.
  void Begin(std::uint32_t background) {
    re_.BeginFrame();
    const float color[4] = {float(background >> 16 & 255) / 255, float(background >> 8 & 255) / 255,
                            float(background & 255) / 255, 1};
    re_.SetColor(color);
    re_.DrawStretchPic(0, 0, kWidth, kHeight, 0, 0, 1, 1, backgroundShader_);
  }

  // Draws what was queued and reads the window before the swap.
  static RgbImage Drawn() {
    R_SyncRenderThread();
    return ReadWindow(kWidth, kHeight);
  }
  void End() { re_.EndFrame(nullptr, nullptr); }

  static ::testing::AssertionResult Matches(const RgbImage& actual, const RgbImage& expected,
                                            const char* label) {
    // Edges on whole pixels; a driver may round one the other way.
    return ImagesMatch(actual, expected, {3, 0.005}, testing::TempDir(), label);
  }

  const refexport_t& re_ = *GetRefAPI();
  qhandle_t opaque_ = 0, opaque2_ = 0, glow_ = 0;
  qhandle_t backgroundShader_ = 0;
};

}  // namespace TestSupport
