// Frames of the real executable without a display (SDL's offscreen driver, EGL), on the main
// thread and on the render thread.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::CountOf;
using TestSupport::EngineResult;
using TestSupport::RunEngine;

std::vector<std::string> FramesArgs(const char* smp, const char* frames) {
  return {"-set",
          "r_mode",
          "-1",
          "-set",
          "r_customwidth",
          "64",
          "-set",
          "r_customheight",
          "48",
          "-set",
          "r_smp",
          smp,
          "-set",
          "common.framerate.max",
          "0",
          "-set",
          "logs.suppression.enabled",
          "0",
          "+set",
          "com_speeds",
          "1",
          "+delay",
          std::string(frames) + "f",
          "quit"};
}

TEST(Frames, TheClientFrameDrawsTheScreenOnTheMainThread) {
  EngineResult result = RunEngine({FramesArgs("0", "100")});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err.find("Trying SMP acceleration..."), std::string::npos);
  // "com_speeds" reports each frame with the renderer's front-end and back-end times.
  EXPECT_GE(CountOf(result.err, " rf:"), 100u) << result.err;
  EXPECT_GE(CountOf(result.err, " bk:"), 100u);
}

// Under ThreadSanitizer too: the two threads hand a thousand lists and the context over. Under
// emulation a frame on the render thread of software GL takes up to half a second: a hundred
// there.
TEST(Frames, AThousandFramesOnTheRenderThread) {
  const int frames = std::string_view(CORVEX_EMULATOR).empty() ? 1000 : 100;
  EngineResult result = RunEngine({FramesArgs("1", std::to_string(frames).c_str())});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("SDL using driver \"offscreen\""), std::string::npos);
  EXPECT_NE(result.err.find("Warn: You enable r_smp at your own risk!"), std::string::npos);
  EXPECT_NE(result.err.find("...succeeded."), std::string::npos) << result.err;
  EXPECT_GE(CountOf(result.err, " rf:"), std::size_t(frames));
  EXPECT_NE(result.err.find("Destroying renderer thread..."), std::string::npos);
  EXPECT_EQ(CountOf(result.err, "Render thread terminating"), 1u);
}

// The quick shutdown leaves the renderer be, but not its thread drawing into a destroyed window.
TEST(Frames, AQuickShutdownEndsTheRenderThreadBeforeTheWindow) {
  std::vector<std::string> args = FramesArgs("1", "20");
  args.insert(args.begin(), {"-set", "common.pedanticShutdown", "0"});
  EngineResult result = RunEngine({args});
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(CountOf(result.err, "Render thread terminating"), 1u) << result.err;
}

TEST(Frames, ARestartOfTheWindowRestartsTheRenderThread) {
  std::vector<std::string> args = FramesArgs("1", "50");
  args.insert(args.end() - 3, {"+vid_restart"});
  EngineResult result = RunEngine({args});
  ASSERT_EQ(result.status, 0) << result.err;
  // The window goes with the restart, and with it the thread; the new window has its own.
  EXPECT_EQ(CountOf(result.err, "Render thread starting"), 2u) << result.err;
  EXPECT_EQ(CountOf(result.err, "Render thread terminating"), 2u);
}

}  // namespace
