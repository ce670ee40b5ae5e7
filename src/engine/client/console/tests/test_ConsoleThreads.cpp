/*
 * Four threads log numbered lines while the main thread runs frames that move them into the
 * scrollback, and each distinct line must be there at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/client/console/tests/ConsoleTestSupport.h"
#include "engine/core/Log.h"

namespace ConsoleTest {
namespace {

using ConsoleThreads = ConsoleFixture;

TEST_F(ConsoleThreads, LinesFromSeveralThreadsAllArriveWhileFramesTakeThem) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 500;
  std::atomic<int> running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &running] {
      for (int i = 0; i < kLinesEach; ++i) Log::Notice("thread %d line %d", t, i);
      --running;
    });
  }
  while (running.load() > 0) Frame();
  for (std::thread& thread : threads) thread.join();
  // A thread may log its last line after the final frame of the loop took its share, so one more
  // frame collects the rest.
  Frame();

  std::set<std::string> seen;
  for (const std::string& line : Lines()) {
    // Other log lines may be in the scrollback too, so only those with the threads' prefix count.
    if (line.rfind("thread ", 0) == 0) seen.insert(line);
  }
  EXPECT_EQ(seen.size(), std::size_t(kThreads * kLinesEach));
}

}  // namespace
}  // namespace ConsoleTest
