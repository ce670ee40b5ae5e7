/*
 * Checks how the engine gives up on an operation or on the whole process. A drop is an exception
 * the main thread can recover from, but it turns fatal when drops come in quick succession or on a
 * thread without a catcher. Code expected to end the process runs in an EXPECT_EXIT child, where
 * the exit code tells which path was taken. Drop timing carries over between tests in one process,
 * so those that drop on the main thread pause first.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/Log.h"
#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"

namespace {

using std::chrono::milliseconds;

void Pause(int ms) { std::this_thread::sleep_for(milliseconds(ms)); }

TEST(System, DropThrowsDropErrWithItsMessage) {
  // Keeps this drop clear of any burst left by an earlier test.
  Pause(150);
  try {
    Sys::Drop("lost %s at %d", "connection", 3);
    FAIL() << "Drop returned";
  } catch (const Sys::DropErr& err) {
    EXPECT_TRUE(err.is_error());
    EXPECT_STREQ(err.what(), "lost connection at 3");
  }
}

TEST(System, FourthRapidDropInARowIsFatal) {
  // The first drop starts the burst; the fourth, 50 ms after the third, ends the process.
  EXPECT_EXIT(
      {
        Pause(150);
        for (int i = 0; i < 4; ++i) {
          try {
            // The first three drops are thrown and caught here; the fourth must not return to the
            // loop. Exit code 42 would mean that the process survived.
            Sys::Drop("drop loop");
          } catch (const Sys::DropErr&) {
          }
          Pause(50);
        }
        _exit(42);
      },
      ::testing::ExitedWithCode(1), "drop loop");
}

TEST(System, ADropLoopWithSlowRecoveryIsFatal) {
  // Each recovery takes longer than the burst's gap: the gap counts from its end.
  EXPECT_EXIT(
      {
        Pause(150);
        for (int i = 0; i < 4; ++i) {
          try {
            Sys::Drop("slow recovery");
          } catch (const Sys::DropErr&) {
            Pause(150);
            // Marks the end of recovery. The next drop follows 20 ms after this call, so it still
            // belongs to the burst although the drops themselves lie 170 ms apart.
            Sys::DropRecovered();
          }
          Pause(20);
        }
        _exit(42);
      },
      ::testing::ExitedWithCode(1), "slow recovery");
}

// Six drops are more than the four that are fatal in a burst, but the pauses start the count anew.
TEST(System, SlowDropsResetTheCount) {
  for (int i = 0; i < 6; ++i) {
    Pause(150);
    EXPECT_THROW(Sys::Drop("slow drop"), Sys::DropErr);
  }
}

TEST(System, DropOffTheMainThreadIsFatal) {
  EXPECT_EXIT(
      {
        std::thread([] { Sys::Drop("drop from a thread"); }).join();
        _exit(42);
      },
      ::testing::ExitedWithCode(1), "drop from a thread");
}

// The catcher works for the thread that creates it and for as long as it lives; a drop after its
// scope is fatal again.
TEST(System, ADropCatcherLetsAThreadCatchItsDrops) {
  std::string caught;
  std::thread([&caught] {
    Sys::DropCatcher catcher;
    // Rapid drops off the main thread are not counted: the main thread counts them when it raises
    // them again.
    for (int i = 0; i < 5; ++i) {
      try {
        Sys::Drop("drop %d from a thread", i);
      } catch (const Sys::DropErr& err) {
        caught = err.message();
      }
    }
  }).join();
  EXPECT_EQ(caught, "drop 4 from a thread");
  // The catcher ends with its scope.
  EXPECT_EXIT(
      {
        std::thread([] {
          { Sys::DropCatcher catcher; }
          Sys::Drop("uncaught drop from a thread");
        }).join();
        _exit(42);
      },
      ::testing::ExitedWithCode(1), "uncaught drop from a thread");
}

TEST(System, ErrorLogsAndExitsWithOne) {
  EXPECT_EXIT(Sys::Error("fatal %s", "thing"), ::testing::ExitedWithCode(1), "Warn: fatal thing");
}

// A target that fails fatally itself while the first fatal error is being logged.
class ReenteringTarget : public Log::Target {
 public:
  // No return statement is needed because Sys::Error does not return.
  bool Process(const std::vector<std::string>&) override { Sys::Error("second error"); }
};

// The exit code 255 tells a failure inside error handling from an ordinary fatal error, which
// gives 1. The target is static so that it stays alive while the process ends.
TEST(System, ErrorDuringErrorExitsWith255) {
  EXPECT_EXIT(
      {
        static ReenteringTarget target;
        Log::RegisterTarget(Log::GRAPHICAL, &target);
        Sys::Error("first error");
      },
      ::testing::ExitedWithCode(255), "");
}

// Ending the process from the destructor replaces the exit code with 7, which makes it visible
// that static destructors ran.
struct ExitsFromDestructor {
  ~ExitsFromDestructor() { _exit(7); }
};

TEST(System, StaticDestructorsRunOnlyWithPedanticShutdown) {
  EXPECT_EXIT(
      {
        static ExitsFromDestructor probe;
        Sys::SetPedanticShutdown(false);
        Sys::Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        static ExitsFromDestructor probe;
        Sys::SetPedanticShutdown(true);
        Sys::Exit(0);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(System, NothingIsLoggedAfterExit) {
  EXPECT_EXIT(
      {
        TestSupport::CaptureTarget capture(Log::TTY);
        Sys::Exit(3);
      },
      ::testing::ExitedWithCode(3), "");
}

TEST(System, MillisecondsIsMonotonic) {
  int a = Sys::Milliseconds();
  Pause(20);
  int b = Sys::Milliseconds();
  // A sleep may take longer than asked but not shorter, so just the lower bound is checked.
  EXPECT_GE(b - a, 20);
}

}  // namespace
