// The in-game console in the test's own process: a 640x480 screen without a console font, a
// temporary home path, the console started once, and its record reset before each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/client/console/ConsoleState.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace ConsoleTest {

class ConsoleFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Gives the screen (or takes it away) and runs a frame, so that the log target sees it.
  void SetScreen(int width, int height);
  // Runs a frame of msec milliseconds.
  void Frame(int msec = 16);
  // Runs a command line now and the commands it queued.
  void Run(const std::string& line);
  // The scrollback's lines, and whether one of them contains text.
  std::vector<std::string> Lines() const;
  bool Shows(const std::string& text) const;

  static FsTest::TempDir* home_;
  TestSupport::CaptureTarget terminal_{Log::TTY};
};

// The lines the console sent to the cgame module while the test ran.
std::vector<std::string>& NotifiedLines();

}  // namespace ConsoleTest
