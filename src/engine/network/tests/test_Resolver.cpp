/*
 * Tests the background DNS resolver, which keeps its results in numbered slots. A test takes a
 * slot, queues a host name for it, and polls the slot or the log until the worker thread has
 * finished. The thread is started by a queued request and stopped by StopResolver, which the
 * fixture calls after each test. The timing rules are tested apart from the thread, as plain
 * functions of two times.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/network/Resolver.h"
#include "engine/network/tests/NetTestSupport.h"

namespace {

using namespace std::chrono_literals;

bool Logged(TestSupport::CaptureTarget& capture, const std::string& text) {
  for (const std::string& line : capture.Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// Waits until the slot holds a result of the wanted kind in either family.
Net::ResolvedAddresses WaitForResult(int slot) {
  // On timeout the still empty result is returned, and the caller's check of the address type
  // reports the failure.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  Net::ResolvedAddresses results = Net::GetResolved(slot);
  while ((results.ipv4.type == NA_BAD && results.ipv6.type == NA_BAD) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    results = Net::GetResolved(slot);
  }
  return results;
}

class ResolverTest : public ::testing::Test {
 protected:
  // The thread and its start notice are shared by the process, so a thread left running would keep
  // the next test from seeing it start.
  void TearDown() override { Net::StopResolver(); }
};

TEST_F(ResolverTest, ResolvesInTheBackground) {
  NetTest::FreshCapture capture;
  struct Case {
    const char* host;
    int families;
    netadrtype_t ipv4;
    netadrtype_t ipv6;
    int port;
  };
  // The last row asks for an IPv4 literal as IPv6 only, which can't succeed.
  const Case cases[] = {
      {"localhost:28000", Net::RESOLVE_IPV4 | Net::RESOLVE_IPV6, NA_IP, NA_BAD, 28000},
      {"127.0.0.1", Net::RESOLVE_IPV4, NA_IP, NA_BAD, 0},
      {"::1", Net::RESOLVE_IPV6, NA_BAD, NA_IP6, 0},
      {"[::1]:5", Net::RESOLVE_IPV4 | Net::RESOLVE_IPV6, NA_BAD, NA_IP6, 5},
      {"127.0.0.1", Net::RESOLVE_IPV6, NA_BAD, NA_BAD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    int slot = Net::AddResolverSlot();
    EXPECT_GT(slot, 0);
    Net::QueueResolve(slot, c.host, c.families);
    // A failed lookup looks the same in the slot as one still pending. Polling the slot would use
    // up the full ten seconds, so the notice in the log marks the end here.
    if (c.ipv4 == NA_BAD && c.ipv6 == NA_BAD) {
      std::string failure = std::string("Failed to resolve hostname ") + c.host;
      auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!Logged(capture, failure) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
      }
      EXPECT_TRUE(Logged(capture, failure));
    }
    Net::ResolvedAddresses results =
        c.ipv4 == NA_BAD && c.ipv6 == NA_BAD ? Net::GetResolved(slot) : WaitForResult(slot);
    EXPECT_EQ(results.ipv4.type, c.ipv4);
    EXPECT_EQ(results.ipv6.type, c.ipv6);
    const netadr_t& found = c.ipv4 != NA_BAD ? results.ipv4 : results.ipv6;
    if (found.type != NA_BAD) {
      EXPECT_EQ(ntohs(found.port), c.port);
    }
  }
  EXPECT_TRUE(Logged(capture, "Starting DNS resolver thread"));
}

// Slot 0 is never handed out, so it can stand for having no slot and reads as empty.
TEST_F(ResolverTest, SlotZeroAndIdleSlotsGiveNothing) {
  EXPECT_EQ(Net::GetResolved(0).ipv4.type, NA_BAD);
  int slot = Net::AddResolverSlot();
  EXPECT_EQ(Net::GetResolved(slot).ipv4.type, NA_BAD);
  Net::QueueResolve(slot, "127.0.0.1", Net::RESOLVE_IPV4);
  ASSERT_EQ(WaitForResult(slot).ipv4.type, NA_IP);
  // Emptying the slot discards its result.
  Net::QueueResolve(slot, "", 0);
  EXPECT_EQ(Net::GetResolved(slot).ipv4.type, NA_BAD);
}

TEST_F(ResolverTest, StopsAndStartsAgain) {
  NetTest::FreshCapture capture;
  // Stopping when no thread runs is allowed and logs nothing.
  Net::StopResolver();
  EXPECT_FALSE(Logged(capture, "Stopping DNS resolver thread"));
  int slot = Net::AddResolverSlot();
  Net::QueueResolve(slot, "127.0.0.1", Net::RESOLVE_IPV4);
  ASSERT_EQ(WaitForResult(slot).ipv4.type, NA_IP);
  Net::StopResolver();
  EXPECT_TRUE(Logged(capture, "Stopping DNS resolver thread"));
  // The first start was logged as well. Clearing makes sure that the notice found below belongs to
  // the second one, and the slot taken before the stop is still usable.
  capture.Clear();
  Net::QueueResolve(slot, "::1", Net::RESOLVE_IPV6);
  EXPECT_EQ(WaitForResult(slot).ipv6.type, NA_IP6);
  EXPECT_TRUE(Logged(capture, "Starting DNS resolver thread"));
}

TEST(ResolverTiming, NearTheInt32Wrap) {
  // The idle slot's deadline lands exactly on the end of the int32 range.
  EXPECT_EQ(Net::ResolverWaitMilliseconds(INT32_MAX - Net::kResolveInterval, 0), INT32_MAX);
  // With the clock at the bottom of the range the wait is 4294967295 ms, which only fits in 64
  // bits.
  EXPECT_EQ(Net::ResolverWaitMilliseconds(INT32_MAX - Net::kResolveInterval, INT32_MIN),
            int64_t(INT32_MAX) - INT32_MIN);
  EXPECT_LE(Net::ResolverWaitMilliseconds(-Net::kResultLifetime, 1000), 0);
  EXPECT_GT(Net::ResolverWaitMilliseconds(1000, 1000), 0);
  // Once exactly the interval has passed, the slot is due.
  EXPECT_LE(Net::ResolverWaitMilliseconds(1000, 1000 + Net::kResolveInterval), 0);

  // Both results are 5 ms old, at the two ends of the range. Taking the lifetime from the current
  // time here, or adding it to the result's time in the next check, would overflow 32 bits.
  EXPECT_TRUE(Net::ResolvedResultValid(INT32_MIN + 5, INT32_MIN + 10));
  EXPECT_TRUE(Net::ResolvedResultValid(INT32_MAX - 5, INT32_MAX));
  EXPECT_FALSE(Net::ResolvedResultValid(-Net::kResultLifetime, 0));
  EXPECT_FALSE(Net::ResolvedResultValid(1000, 1000 + Net::kResultLifetime));
  // One millisecond less than the lifetime is still valid, while the full lifetime in the line
  // above is not.
  EXPECT_TRUE(Net::ResolvedResultValid(1000, 999 + Net::kResultLifetime));
}

// A fatal error while the thread runs still ends the process with the fatal status: the thread
// is stopped before the resolver goes away, instead of aborting the exit.
TEST(ResolverDeathTest, FatalErrorStopsTheThread) {
  // The statement runs in a child process. Waiting for the result first makes sure that the thread
  // exists when the error comes. An abort would end the child by a signal and not with status 1.
  EXPECT_EXIT(
      {
        Sys::SetPedanticShutdown(true);
        int slot = Net::AddResolverSlot();
        Net::QueueResolve(slot, "127.0.0.1", Net::RESOLVE_IPV4);
        WaitForResult(slot);
        Sys::Error("fatal on purpose");
      },
      ::testing::ExitedWithCode(1), "");
}

}  // namespace
