// The hand-over of lists to the render thread, with lists the test executes itself (no GL).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/thread/RenderThread.h"

namespace {

// Lists are opaque to the thread: any address names one.
const RenderCommand* List(int n) { return reinterpret_cast<const RenderCommand*>(0x1000 + n); }
// Undoes List: List(7) is address 0x1007, which gives 7 again. The address is never dereferenced.
int NumberOf(const RenderCommand* list) { return int(reinterpret_cast<uintptr_t>(list)) - 0x1000; }

// Written only by the render thread between hand-over and completion, which order the accesses.
std::vector<int> executed;
// Milliseconds Record sleeps in each list; 0 skips both the sleep and the busy check.
std::atomic<int> pauseMsec{0};
std::atomic<bool> busyWhileExecuting{false};

// Asks for the busy state from inside the list, where it has to be true, and adds the number after
// the sleep, so a list cut short would be missing from executed.
void Record(const RenderCommand* list) {
  if (int pause = pauseMsec.load()) {
    busyWhileExecuting = GLimp_RenderThreadBusy();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  executed.push_back(NumberOf(list));
}

// Drops before Record is reached, so list 7 never shows up in executed while other lists do.
void DropOnList7(const RenderCommand* list) {
  if (NumberOf(list) == 7) Sys::Drop("the back end gave up on list %d", NumberOf(list));
  Record(list);
}

void Throw(const RenderCommand*) { throw std::runtime_error("boom"); }

class RenderThread : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::Suppression().enabled = false;
    executed.clear();
    pauseMsec = 0;
    Sys::ForgetDrops();
  }
  // Joins the thread before capture is destroyed, even when an assertion left the test early.
  // After a test that stopped the thread itself, this second stop finds null handles and does
  // nothing.
  void TearDown() override {
    GLimp_StopRenderThread();
    Log::Suppression().enabled = true;
  }
  TestSupport::CaptureTarget capture;
};

// The first wait returns at once, as nothing was handed over yet; each later one keeps a submit
// from overtaking the list before it. The wait after the loop is needed before executed is read
// here.
TEST_F(RenderThread, ListsRunInTheOrderTheyAreHandedOver) {
  GLimp_StartRenderThread(Record);
  EXPECT_TRUE(glConfig.smpActive);
  EXPECT_TRUE(capture.Contains("Trying SMP acceleration..."));
  EXPECT_TRUE(capture.Contains("...succeeded."));
  for (int n = 1; n <= 50; ++n) {
    GLimp_WaitForRenderThread();
    GLimp_SubmitToRenderThread(List(n));
  }
  GLimp_WaitForRenderThread();
  ASSERT_EQ(executed.size(), 50u);
  for (int n = 1; n <= 50; ++n) EXPECT_EQ(executed[std::size_t(n - 1)], n);
  GLimp_StopRenderThread();
  EXPECT_FALSE(glConfig.smpActive);
  EXPECT_TRUE(capture.Contains("Render thread starting"));
  EXPECT_TRUE(capture.Contains("Render thread terminating"));
}

// No wait comes between submit and stop, so the 100 ms list is most likely still running when the
// stop begins, and the stop's own wait has to cover it.
TEST_F(RenderThread, AStopLetsTheListInFlightFinish) {
  GLimp_StartRenderThread(Record);
  pauseMsec = 100;
  GLimp_SubmitToRenderThread(List(1));
  GLimp_StopRenderThread();
  EXPECT_EQ(executed, std::vector<int>{1});
  EXPECT_TRUE(busyWhileExecuting);
  EXPECT_FALSE(GLimp_RenderThreadBusy());
  EXPECT_FALSE(glConfig.smpActive);
}

// The submit can come before the new thread reaches its condition wait. A signal without a waiter
// is lost, but the ready flag stays set and the loop checks it first; 20 rounds vary the timing.
TEST_F(RenderThread, AFirstHandOverIsNeverLost) {
  for (int n = 1; n <= 20; ++n) {
    GLimp_StartRenderThread(Record);
    GLimp_SubmitToRenderThread(List(n));
    GLimp_WaitForRenderThread();
    GLimp_StopRenderThread();
  }
  EXPECT_EQ(executed.size(), 20u);
}

TEST_F(RenderThread, AStartReplacesTheRunningThread) {
  GLimp_StartRenderThread(Record);
  GLimp_SubmitToRenderThread(List(1));
  // Drops the first start's messages, so what is found below comes from the second. That start
  // also finishes list 1 while stopping the old thread, hence 1 and 2 in executed.
  capture.Clear();
  GLimp_StartRenderThread(Record);
  EXPECT_TRUE(capture.Contains("Already a render thread? Trying to clean it up..."));
  // The risk is told once per process.
  EXPECT_FALSE(capture.Contains("You enable r_smp at your own risk!"));
  EXPECT_TRUE(glConfig.smpActive);
  GLimp_SubmitToRenderThread(List(2));
  GLimp_WaitForRenderThread();
  EXPECT_EQ(executed, (std::vector<int>{1, 2}));
}

TEST_F(RenderThread, ADropEndsTheListAndIsRaisedAtTheNextWait) {
  GLimp_StartRenderThread(DropOnList7);
  GLimp_SubmitToRenderThread(List(7));
  try {
    GLimp_WaitForRenderThread();
    FAIL() << "the drop was not raised";
  } catch (const Sys::DropErr& err) {
    EXPECT_TRUE(err.is_error());
    EXPECT_EQ(err.message(), "the back end gave up on list 7");
  }
  // Raised once; the thread goes on with the next list.
  GLimp_WaitForRenderThread();
  GLimp_SubmitToRenderThread(List(8));
  GLimp_WaitForRenderThread();
  EXPECT_EQ(executed, std::vector<int>{8});
}

// A stop must not throw, so the fault left by list 7 ends up as a warning in the log.
TEST_F(RenderThread, AStopLogsADropNobodyWaitedFor) {
  GLimp_StartRenderThread(DropOnList7);
  GLimp_SubmitToRenderThread(List(7));
  GLimp_StopRenderThread();
  EXPECT_TRUE(capture.Contains("the back end gave up on list 7"));
}

// Runs in a child process. Exit code 42 is reached only if the wait returns normally, which the
// expected code 1 tells apart from the fatal error.
TEST_F(RenderThread, AnExceptionIsFatalWithTheTextOfTheMainThread) {
  EXPECT_EXIT(
      {
        GLimp_StartRenderThread(Throw);
        GLimp_SubmitToRenderThread(List(1));
        GLimp_WaitForRenderThread();
        _exit(42);
      },
      ::testing::ExitedWithCode(1), "Unhandled exception \\(.*runtime_error\\): boom");
}

}  // namespace
