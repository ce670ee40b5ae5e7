// The GL tests' fixture: the renderer started on the private X server's window, then "shaderpath"
// naming the test family's directory, helpers that add programs to the shader manager and draw
// with them, and a count of the GL calls the shader system makes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/glsl/GLShaderManager.h"
#include "engine/renderer/glsl/tests/GLCallCounter.h"
#include "engine/renderer/glsl/tests/TestPrograms.h"

namespace GLSLTest {

class ShaderGL : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the renderer and empties its shader set, whose texts then come from the test family's
  // directory; false when it does not start.
  bool Start();
  template <typename Program, typename... Args>
  Program* Add(Args&&... args) {
    return static_cast<Program*>(
        gl_shaderManager.AddShader(std::make_unique<Program>(std::forward<Args>(args)...)));
  }
  bool OnZink() const;
  // Clears the window and draws a quad from (x0, y0) to (x1, y1) in clip space with the bound
  // program; the pixel at the window's centre.
  static std::array<int, 4> DrawQuad(float x0, float y0, float x1, float y1);
  static std::array<int, 4> PixelAt(int x, int y);

  ShaderDirectory directory;
  TestSupport::CaptureTarget capture;
  GLConfig config_{};
  GLConfigExt configExt_{};
  bool started_ = false;
};

// The window the tests draw in.
constexpr int kWindowSize = 64;

}  // namespace GLSLTest
