// The GL tests of the catalogue: the renderer started on the private X server's window with the
// built-in texts and the settings a test gives, the log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/gl/GLConfig.h"

namespace ProgramsTest {

using Settings = std::vector<std::pair<std::string, std::string>>;

class ProgramsGL : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sets the cvars (reset again when the renderer stops) and starts the renderer; false when it
  // does not.
  bool Start(const Settings& settings = {});
  // Shuts the renderer down, window and all, and resets the cvars of the start.
  void Stop();
  void Set(const std::string& name, const std::string& value);
  bool OnZink() const;

  TestSupport::CaptureTarget capture;

 private:
  std::vector<std::string> changed_;
  std::vector<std::string> startSettings_;
  GLConfig config_{};
  GLConfigExt configExt_{};
  bool started_ = false;
};

// The window the tests draw in.
constexpr int kWindowSize = 64;

}  // namespace ProgramsTest
