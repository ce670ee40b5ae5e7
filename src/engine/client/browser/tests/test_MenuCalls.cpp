// The server browser as the cgame module's menus drive it, over time given by the test: the ping
// schedule, the status requests and their resends, and the bounds of the indexes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/client/browser/MenuCalls.h"
#include "engine/client/browser/ServerList.h"
#include "engine/client/tests/ClientTestSupport.h"
#include "engine/client/tests/OutOfBand.h"
#include "engine/core/CvarRegistry.h"
#include "engine/server/tests/UdpPeer.h"

namespace {

using namespace std::chrono_literals;

// Reset after each test, so that a spacing or time limit set by one does not reach the next.
constexpr const char* kPingCvars[] = {"cl_maxPing", "cl_pingSpacing", "cl_pingSpacingRetry1",
                                      "cl_pingSpacingRetry2", "cl_serverStatusResendTime"};

// The browser's lists and slots are global, so they are cleared both before and after each test.
// Time is an argument of the calls under test: the schedules run without waiting, and only the
// peer's socket is read in real time.
class MenuCalls : public ClientTest::ClientFixture {
 protected:
  MenuCalls() { CL_ClearServerBrowser(); }
  ~MenuCalls() override {
    for (const char* name : kPingCvars) Cvar_Reset(name);
    CL_ClearServerBrowser();
  }

  // A global list of count entries, the first one the test peer, all of them visible.
  void FillGlobal(int count) {
    for (int i = 0; i < count; ++i) {
      serverBrowser.globalServers[i].adr =
          NetTest::Address(i == 0 ? peer_.Address() : "127.0.0." + std::to_string(i + 1) + ":9");
    }
    serverBrowser.numGlobalServers = count;
    // Leaves each ping at -1 with no attempts made, so a test that wants another value has to set
    // it after FillGlobal.
    Browser::MenuResetPings(Browser::GLOBAL);
    // Index -1 stands for all entries of the list, not just the first count of them.
    Browser::MenuMarkServerVisible(Browser::GLOBAL, -1, true);
  }

  // A slot is in use as long as its address has a port.
  static int Busy() {
    int busy = 0;
    for (const PingSlot& slot : serverBrowser.pings) busy += slot.adr.port != 0 ? 1 : 0;
    return busy;
  }

  // Sums the whole array, so a ping sent to an entry beyond the list's count would show up too.
  static int Attempts() {
    int attempts = 0;
    for (const ServerInfoEntry& entry : serverBrowser.globalServers) attempts += entry.pingAttempts;
    return attempts;
  }

  // The ping of entry i answers after delay milliseconds.
  static void Answer(int i, int delay) {
    // Writes the answer straight into the slot, with no packet involved. The list entry learns of
    // it only in the next MenuUpdateVisiblePings, which also frees the slot. The port check passes
    // over free slots.
    for (PingSlot& slot : serverBrowser.pings) {
      if (slot.adr.port != 0 && NET_CompareAdr(slot.adr, serverBrowser.globalServers[i].adr)) {
        slot.time = delay;
        slot.info = "\\hostname\\answered\\nettype\\1";
      }
    }
  }

  NetTest::ScopedNetwork network_;
  ServerTest::UdpPeer peer_;
};

TEST_F(MenuCalls, IndexesOutsideTheListsAnswerNothing) {
  FillGlobal(2);
  // Set after FillGlobal, whose reset would put it back to -1.
  serverBrowser.globalServers[1].ping = 42;
  const struct {
    int source, index, ping;
    bool visible;
  } cases[] = {
      {Browser::GLOBAL, 1, 42, true},
      {Browser::GLOBAL, 4095, -1, true},
      {Browser::GLOBAL, 4096, -1, false},
      {Browser::GLOBAL, -1, -1, false},
      {Browser::LOCAL, 128, -1, false},
      {Browser::LOCAL, -1, -1, false},
      {2, 0, -1, false},
      {-1, 0, -1, false},
  };
  // Bounds are those of the arrays, not of the server count: 4095 is a valid entry with no ping
  // yet, 4096 is outside. In these cases the info text is empty exactly where the entry is not
  // visible.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " " + std::to_string(c.index));
    EXPECT_EQ(Browser::MenuServerPing(c.source, c.index), c.ping);
    EXPECT_EQ(Browser::MenuServerIsVisible(c.source, c.index), c.visible);
    EXPECT_EQ(Browser::MenuServerInfo(c.source, c.index, 1024).empty(), !c.visible);
  }
  // Every one of the 4096 entries was marked, far beyond the two the list holds; one index only
  // changes its own entry.
  Browser::MenuMarkServerVisible(Browser::GLOBAL, 4000, false);
  EXPECT_FALSE(serverBrowser.globalServers[4000].visible);
  EXPECT_TRUE(serverBrowser.globalServers[3999].visible);
  // Only -1 means all; -2 is neither that nor an index, so nothing in the local list becomes
  // visible.
  Browser::MenuMarkServerVisible(Browser::LOCAL, -2, true);
  EXPECT_FALSE(Browser::MenuServerIsVisible(Browser::LOCAL, 0));
}

TEST_F(MenuCalls, InfoTextsFitTheModulesBuffer) {
  FillGlobal(1);
  const std::string whole = Browser::MenuServerInfo(Browser::GLOBAL, 0, 1024);
  // Empty values are left out.
  ASSERT_EQ(whole.rfind("\\serverload\\0\\clients\\", 0), 0u) << whole;
  // The size includes the terminating null of the module's buffer: 11 leaves room for 10
  // characters, 1 for none. Zero and negative sizes have to give an empty text as well.
  EXPECT_EQ(Browser::MenuServerInfo(Browser::GLOBAL, 0, 11), whole.substr(0, 10));
  EXPECT_EQ(Browser::MenuServerInfo(Browser::GLOBAL, 0, 1), "");
  EXPECT_EQ(Browser::MenuServerInfo(Browser::GLOBAL, 0, 0), "");
  EXPECT_EQ(Browser::MenuServerInfo(Browser::GLOBAL, 0, -100), "");
}

// The steps share one state, so each count builds on the call before. Of 20 entries, 0 to 15 are
// asked at 1000 and 16 to 19 at 1003, once 0 to 3 have answered. At 1800 the twelve unanswered
// pings from 1000 are given up, while those from 1003 are 797 ms old and stay until 1925.
TEST_F(MenuCalls, PingScheduleOverTime) {
  Cvar_Set("cl_pingSpacing", "0");
  // A negative spacing turns the first retry off. An entry then goes from one attempt to three
  // with a single ping, which is why the total rises by 2, from 20 to 22, at 1801. The next such
  // ping needs the full 125 ms: 1925 is 124 ms later and too early, 1926 is right.
  Cvar_Set("cl_pingSpacingRetry1", "-1");
  Cvar_Set("cl_pingSpacingRetry2", "125");
  FillGlobal(20);
  const struct {
    const char* name;
    int now;
    std::vector<int> answered;  // entries whose ping answers before the call
    bool pinging;
    int busy;      // slots in use after the call
    int attempts;  // the entries' attempts: a ping at level k makes them k + 1
  } steps[] = {
      {"spacing 0 sends up to 16 at once", 1000, {}, true, 16, 16},
      {"16 busy slots only collect", 1001, {}, true, 16, 16},
      {"answers free slots, counted busy until the next call", 1002, {0, 1, 2, 3}, true, 12, 16},
      {"the freed slots go to the rest", 1003, {}, true, 16, 20},
      {"cl_maxPing times the first ones out", 1800, {}, true, 4, 20},
      {"a disabled first retry takes the second's spacing, one per call", 1801, {}, true, 5, 22},
      {"within the spacing nothing leaves, the rest timed out", 1925, {}, true, 1, 22},
      {"after it the next one", 1926, {}, true, 2, 24},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    for (int i : step.answered) Answer(i, 7);
    EXPECT_EQ(Browser::MenuUpdateVisiblePings(Browser::GLOBAL, step.now), step.pinging);
    EXPECT_EQ(Busy(), step.busy);
    EXPECT_EQ(Attempts(), step.attempts);
  }
  // Answered entries keep their answer and are never pinged again.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(serverBrowser.globalServers[i].pingState, Browser::ANSWERED);
    EXPECT_EQ(serverBrowser.globalServers[i].ping, 7);
    EXPECT_EQ(serverBrowser.globalServers[i].hostName, "answered");
    EXPECT_EQ(serverBrowser.globalServers[i].pingAttempts, 1);
  }
  // Sent at the second retry's level, it has no attempt left.
  EXPECT_EQ(serverBrowser.globalServers[4].pingAttempts, 3);
  // Entries 4 and 5 were retried at 1801 and 1926; entry 6 still waits for its turn.
  EXPECT_EQ(serverBrowser.globalServers[6].pingState, Browser::TIMED_OUT);
  EXPECT_EQ(serverBrowser.globalServers[6].pingAttempts, 1);
  EXPECT_EQ(serverBrowser.pingUpdateSource, Browser::GLOBAL);
  std::optional<std::string> ping = peer_.Receive(2000ms);
  ASSERT_TRUE(ping.has_value());
  // The request carries a challenge of 8 characters.
  EXPECT_EQ(ping->size(), std::string("getinfo ").size() + 8) << *ping;
  Browser::MenuResetPings(Browser::GLOBAL);
  EXPECT_EQ(serverBrowser.globalServers[0].pingState, Browser::NOT_ANSWERED);
  EXPECT_EQ(serverBrowser.globalServers[0].ping, -1);
  EXPECT_EQ(Attempts(), 0);
}

// Entry 0 is asked at 10 and answers before the call at 14, so it costs one attempt. Entry 1 is
// asked at 13, 113 and 213, each time 100 ms after the last, which makes four in all. The call at
// 313 gives up the third attempt but still returns true; 314 is the first to return false.
TEST_F(MenuCalls, PingingEndsAfterTheAnswersOrThreeAttempts) {
  Cvar_Set("cl_maxPing", "100");
  for (const char* name : {"cl_pingSpacing", "cl_pingSpacingRetry1", "cl_pingSpacingRetry2"}) {
    Cvar_Set(name, "3");
  }
  FillGlobal(2);
  const struct {
    int now;
    std::vector<int> answered;
    bool pinging;
    int attempts;
  } steps[] = {
      {10, {}, true, 1},   {11, {}, true, 1},   {13, {}, true, 2},  {14, {0}, true, 2},
      {113, {}, true, 3},  {116, {}, true, 3},  {213, {}, true, 4}, {313, {}, true, 4},
      {314, {}, false, 4}, {400, {}, false, 4},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.now);
    for (int i : step.answered) Answer(i, 1);
    EXPECT_EQ(Browser::MenuUpdateVisiblePings(Browser::GLOBAL, step.now), step.pinging);
    EXPECT_EQ(Attempts(), step.attempts);
  }
  EXPECT_EQ(serverBrowser.globalServers[1].pingState, Browser::TIMED_OUT);
  // A list with nothing to ping returns false but is still remembered as the update source. The
  // invalid source 2 leaves that value alone, as the last check shows.
  EXPECT_FALSE(Browser::MenuUpdateVisiblePings(Browser::LOCAL, 400));
  EXPECT_FALSE(Browser::MenuUpdateVisiblePings(2, 400));
  EXPECT_EQ(serverBrowser.pingUpdateSource, Browser::LOCAL);
}

// The request is repeated only when more than 750 ms have passed: 1750 is exactly 750 after the
// first call and stays silent, 1751 asks again.
TEST_F(MenuCalls, StatusIsAskedAgainAfterTheResendTimeUntilItArrives) {
  const netadr_t from = NetTest::Address(peer_.Address());
  const struct {
    const char* name;
    int now;
    bool answerBefore;
    int size;
    int result;
    std::string status;
    bool asked;
  } steps[] = {
      {"the first call asks", 1000, false, 100, 0, "", true},
      {"within the resend time nothing leaves", 1750, false, 100, 0, "", false},
      {"after it the request leaves again", 1751, false, 100, 0, "", true},
      {"the answer", 1800, true, 100, 1, "\\sv_hostname\\x\\\\3 17 \"p\"\\", false},
      {"and again on later calls, cut to the buffer", 9000, false, 5, 1, "\\sv_", false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.answerBefore) {
      // Handed directly to the client as if the peer had sent it; the peer itself only receives
      // requests.
      ClientTest::DeliverOutOfBand(from, "statusResponse\n\\sv_hostname\\x\n3 17 \"p\"\n");
    }
    // Shows that the text is replaced even when the result is 0.
    std::string status = "left over";
    EXPECT_EQ(Browser::MenuServerStatus(peer_.Address(), step.size, step.now, status), step.result);
    EXPECT_EQ(status, step.status);
    // An expected request gets a long wait, as it ends on arrival; an absent one costs the full
    // wait each time, so that is kept short.
    EXPECT_EQ(peer_.Receive(step.asked ? 2000ms : 50ms),
              step.asked ? std::optional<std::string>("getstatus") : std::nullopt);
  }
  std::string status = "left over";
  EXPECT_EQ(Browser::MenuServerStatus("", 100, 9000, status), 0);
  EXPECT_EQ(status, "");
  // Drops the stored answer: the next call returns 0 and asks again, though the one at 9000 was
  // still served from the slot.
  Browser::MenuResetServerStatus();
  EXPECT_EQ(Browser::MenuServerStatus(peer_.Address(), 100, 9001, status), 0);
  EXPECT_EQ(peer_.Receive(2000ms), std::optional<std::string>("getstatus"));
}

}  // namespace
