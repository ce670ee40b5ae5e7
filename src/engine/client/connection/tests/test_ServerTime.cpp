// The server time the client draws at, as snapshots arrive: steady, after jumps, nudged, and when
// the local server's clock goes back; and the first snapshot of a level.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/Command.h"
#include "engine/core/CvarRegistry.h"

namespace {

constexpr int kSnapshotMsec = 50;
constexpr int kFrameMsec = 10;
constexpr int32_t kFirstServerTime = 100000;

class ServerTime : public ClientTest::ClientFixture {
 protected:
  ServerTime() {
    CL_ClearState();
    CL_SetState(CA_PRIMED);
    cls.servername = "127.0.0.1:27961";
    cls.realtime = 5000;
  }
  ~ServerTime() override {
    for (const char* name : {"cl_timeNudge", "cl_showTimeDelta", "activeAction"}) {
      Cvar_Reset(name);
    }
    Cvar_Set("timescale", "1");
  }

  void Arrive(int32_t serverTime, int flags = 0) {
    cl.snap.valid = true;
    cl.snap.serverTime = serverTime;
    cl.snap.snapFlags = flags;
    cl.newSnapshots = true;
  }

  void Step(int msec = kFrameMsec) {
    cls.realtime += msec;
    Guarded(CL_SetCGameTime);
  }

  // From the first snapshot on, one arriving on time every kSnapshotMsec; returns the estimate at
  // each arrival.
  std::vector<int32_t> Steady(int snapshots) {
    std::vector<int32_t> deltas;
    int32_t serverTime = kFirstServerTime;
    Arrive(serverTime);
    Step(0);
    for (int i = 0; i < snapshots; ++i) {
      for (int msec = kFrameMsec; msec < kSnapshotMsec; msec += kFrameMsec) Step();
      cls.realtime += kFrameMsec;
      serverTime += kSnapshotMsec;
      Arrive(serverTime);
      Step(0);
      deltas.push_back(cl.serverTimeDelta);
    }
    return deltas;
  }
};

TEST_F(ServerTime, TheFirstActiveSnapshotStartsTheGame) {
  Arrive(kFirstServerTime, Client::kSnapNotActive);
  Step();
  EXPECT_EQ(cls.state, CA_PRIMED) << "the server has not put the client in the game yet";
  Arrive(kFirstServerTime + kSnapshotMsec);
  Step();
  EXPECT_EQ(cls.state, CA_ACTIVE);
  EXPECT_EQ(cl.serverTimeDelta, kFirstServerTime + kSnapshotMsec - cls.realtime);
  EXPECT_EQ(cl.serverTime, kFirstServerTime + kSnapshotMsec);
  EXPECT_TRUE(drops_.empty());
}

// The estimate falls by 2 ms after a snapshot the drawn time came near and rises by 1 ms after
// another, so the drawn time settles between the two newest snapshots, and never goes back.
TEST_F(ServerTime, SteadySnapshotsMoveTheEstimateByAMillisecondOrTwo) {
  int32_t previous = kFirstServerTime - cls.realtime;
  const std::vector<int32_t> deltas = Steady(60);
  for (int32_t delta : deltas) {
    EXPECT_TRUE(delta - previous == 1 || delta - previous == -2) << delta - previous;
    previous = delta;
  }
  const auto [low, high] = std::minmax_element(deltas.end() - 10, deltas.end());
  EXPECT_LE(*high - *low, 3) << "settled";
  EXPECT_LE(cl.serverTime, cl.snap.serverTime);
  EXPECT_GE(cl.serverTime, cl.snap.serverTime - kSnapshotMsec);
  int32_t drawn = cl.serverTime;
  for (int i = 0; i < 20; ++i) {
    Step();
    EXPECT_GE(cl.serverTime, drawn);
    drawn = cl.serverTime;
  }
}

TEST_F(ServerTime, JumpsOfTheServerClock) {
  const struct {
    int jump;
    const char* trace;
    bool reset;
  } cases[] = {{300, "<FAST> ", false}, {600, "<RESET> ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jump);
    CL_ClearState();
    CL_SetState(CA_PRIMED);
    Steady(10);
    Cvar::SetValue("cl_showTimeDelta", "1");
    capture_.Clear();
    const int32_t before = cl.serverTimeDelta;
    cls.realtime += kSnapshotMsec;
    const int32_t serverTime = cl.snap.serverTime + kSnapshotMsec + c.jump;
    Arrive(serverTime);
    Step(0);
    const int32_t newDelta = serverTime - cls.realtime;
    if (c.reset) {
      EXPECT_EQ(cl.serverTimeDelta, newDelta);
      EXPECT_EQ(cl.serverTime, serverTime);
    } else {
      const int64_t sum = int64_t(newDelta) + before;
      EXPECT_EQ(cl.serverTimeDelta, int32_t(sum >= 0 ? sum / 2 : (sum - 1) / 2));
    }
    EXPECT_TRUE(VMTest::Logged(capture_, c.trace));
    EXPECT_TRUE(VMTest::Logged(capture_, std::to_string(cl.serverTimeDelta) + " "));
    Cvar::SetValue("cl_showTimeDelta", "0");
  }
  EXPECT_TRUE(drops_.empty());
}

TEST_F(ServerTime, TheNudgeDrawsAtMostThirtyMillisecondsBack) {
  Steady(3);
  for (const auto& [nudge, back] : {std::pair{"100", 30}, {"-100", -30}, {"12", 12}}) {
    SCOPED_TRACE(nudge);
    Cvar::SetValue("cl_timeNudge", nudge);
    cl.oldServerTime = INT32_MIN / 2;
    Step();
    EXPECT_EQ(cl.serverTime, cls.realtime + cl.serverTimeDelta - back);
  }
}

TEST_F(ServerTime, OnlyTimescaleOneOrZeroMovesTheEstimateByMilliseconds) {
  Steady(3);
  Cvar_Set("timescale", "2");
  const int32_t before = cl.serverTimeDelta;
  cls.realtime += kSnapshotMsec;
  Arrive(cl.snap.serverTime + kSnapshotMsec);
  Step(0);
  EXPECT_EQ(cl.serverTimeDelta, before);
}

// Only the local server may start its clock over (a map restart): the game starts over with it.
TEST_F(ServerTime, AClockThatGoesBack) {
  for (const char* server : {"loopback", "127.0.0.1:27961"}) {
    SCOPED_TRACE(server);
    CL_ClearState();
    CL_SetState(CA_PRIMED);
    cls.servername = server;
    drops_.clear();
    Steady(3);
    Arrive(kFirstServerTime - 2000);
    Step();
    if (std::string(server) == "loopback") {
      EXPECT_TRUE(drops_.empty());
      EXPECT_EQ(cl.oldFrameServerTime, kFirstServerTime - 2000);
      // Started over, then one step down: the drawn time is on the snapshot.
      EXPECT_EQ(cl.serverTimeDelta, kFirstServerTime - 2000 - cls.realtime - 2);
    } else {
      ASSERT_EQ(drops_.size(), 1u);
      EXPECT_EQ(drops_[0], "cl.snap.serverTime < cl.oldFrameServerTime");
    }
  }
}

TEST_F(ServerTime, AGameWithoutValidSnapshotDrops) {
  Steady(1);
  cl.snap.valid = false;
  Step();
  ASSERT_EQ(drops_.size(), 1u);
  EXPECT_EQ(drops_[0], "CL_SetCGameTime: !cl.snap.valid");
}

TEST_F(ServerTime, TheFirstSnapshotRunsTheActiveActionOnceAndResendsTheUserInfo) {
  Cvar_Set("activeAction", "set test.activeAction ran");
  Cvar::ClearModifiedFlags(Cvar::USERINFO);
  Arrive(kFirstServerTime);
  Step();
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(Cvar::GetValue("test.activeAction"), "ran");
  EXPECT_EQ(Cvar::GetValue("activeAction"), "");
  EXPECT_NE(Cvar::GetModifiedFlags() & Cvar::USERINFO, 0);
  CL_CheckUserinfo();
  EXPECT_EQ(std::string(clc.reliableCommands[1]).rfind("userinfo ", 0), 0u);

  // Once the local server restarts its clock, the empty action is left alone.
  Cvar_Set("test.activeAction", "");
  cvar_t* action = Cvar_FindVar("activeAction");
  action->modified = 0;
  cls.servername = "loopback";
  Arrive(kFirstServerTime - 1000);
  Step();
  Cmd::ExecuteQueuedCommands();
  EXPECT_EQ(Cvar::GetValue("test.activeAction"), "");
  EXPECT_EQ(action->modified, 0);
}

}  // namespace
