// A renderer started on a small window of the private X server, for the GL tests: the fixture
// starts and stops it and clears the hunk after every stop, as the client does.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/gl/GLConfig.h"

namespace TestSupport {

// Names the instances of a test run on the main thread (false) and on the render thread (true).
inline std::string ThreadName(const ::testing::TestParamInfo<bool>& param) {
  return param.param ? "RenderThread" : "MainThread";
}

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts (or restarts in the kept window) the renderer on a 320 x 240 window.
  bool Start();
  void Stop(bool destroyWindow);
  static bool OnZink();

  CaptureTarget capture;
  GLConfig config_{};
  GLConfigExt configExt_{};
  bool started_ = false;
};

}  // namespace TestSupport
