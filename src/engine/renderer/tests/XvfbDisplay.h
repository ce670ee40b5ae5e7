// A private X server for the GL tests of one test program: Xvfb on a display number it picks
// itself, with DISPLAY pointing at it while the program's tests run.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>

namespace TestSupport {

class XvfbDisplay : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // ":N", once started.
  static const std::string& Name();

 private:
  pid_t pid_ = -1;
};

// The GL tests' main: after Google Test's own options, "-driver <name>" picks Mesa's software
// driver (LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=<name>) and "-set <cvar> <value>" sets cvars;
// then the hunk, the private X server and the tests, with Mesa's shader cache in a directory of
// the run's own.
int RunGLTests(int argc, char** argv);

}  // namespace TestSupport
