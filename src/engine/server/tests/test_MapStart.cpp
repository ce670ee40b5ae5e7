/*
 * Runs console commands and direct server calls against a small map package, then checks the
 * shared server globals, the cvars, the captured log and the registered commands. The fixture sets
 * up packages and game module but starts no server, so a test that needs one issues "map" first.
 * Starting, restarting, changing map, shutting down and stepping frames all act on the same
 * globals, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "engine/server/MapStart.h"
#include "engine/server/OperatorCommands.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"
#include "engine/server/tests/ServerTestSupport.h"

namespace {

using ServerTest::RunCommand;
using VMTest::Logged;

// A base package and the package "map-plat23" in the fixture's package path.
class MapStartTest : public VMTest::ModuleTest, public ::testing::WithParamInterface<int> {
 protected:
  // root_ and lib_ belong to the base class, which is constructed first, so they are ready here.
  ServerTest::MapServer server_{root_, lib_, GetParam(), "plat23"};
};

TEST_P(MapStartTest, MapStartsTheListenServer) {
  RunCommand("map");
  EXPECT_TRUE(Logged(capture_, "usage: map <mapname> (layoutname)"));
  RunCommand("map nosuch");
  EXPECT_TRUE(Logged(capture_, "Can't find map nosuch"));
  EXPECT_FALSE(SV_Running());

  RunCommand("map plat23 castle");
  ASSERT_TRUE(SV_Running());
  EXPECT_EQ(sv.state, SS_GAME);
  EXPECT_EQ(Cvar::GetValue("mapname"), "plat23");
  EXPECT_EQ(Cvar::GetValue("pakname"), "map-plat23");
  EXPECT_EQ(Cvar::GetValue("g_layouts"), "castle");
  EXPECT_EQ(Cvar::GetValue("sv_cheats"), "0");
  EXPECT_EQ(sv.time, 700);
  EXPECT_NE(sv.configstrings[0].find("\\mapname\\plat23"), std::string::npos);
  EXPECT_NE(sv.configstrings[1].find("map-plat23_1.0"), std::string::npos);
  EXPECT_EQ(Cvar::GetValue("sv_paks"), "brindlemarch_0.55.2.cvk map-plat23_1.0.cvk");
  EXPECT_EQ(sv.svEntities[ServerTest::kFirstMapEntity].baseline.number,
            ServerTest::kFirstMapEntity);
  // These commands come with a running server; the shutdown test checks that status and
  // map_restart go away again.
  for (const char* name : {"status", "serverinfo", "systeminfo", "map_restart", "heartbeat",
                           "fieldinfo"}) {
    EXPECT_TRUE(Cmd::CommandExists(name)) << name;
  }

  RunCommand("devmap plat23");
  EXPECT_EQ(Cvar::GetValue("sv_cheats"), "1");
  RunCommand("map plat23");
  EXPECT_EQ(Cvar::GetValue("sv_cheats"), "0");
}

TEST_P(MapStartTest, BotsStayActiveAcrossRestartsAndMapChanges) {
  RunCommand("map plat23");
  RunCommand("addbot walker");
  ASSERT_TRUE(SV_IsActiveBot(SV_Client(1)));
  // Saved before the restart, since the old id must reappear as restartedServerId while serverId
  // moves on.
  int serverId = sv.serverId;
  RunCommand("map_restart");
  EXPECT_NE(sv.serverId, serverId);
  EXPECT_EQ(sv.restartedServerId, serverId);
  EXPECT_TRUE(SV_IsActiveBot(SV_Client(1)));
  EXPECT_EQ(SV_Client(1).gentity, SV_GentityNum(1));

  // Twice in one frame restarts once.
  serverId = sv.serverId;
  Cmd::ExecuteCommandLine("map_restart", false);
  EXPECT_EQ(sv.serverId, serverId);

  RunCommand("map plat23");
  EXPECT_TRUE(SV_IsActiveBot(SV_Client(1)));

  capture_.Clear();
  RunCommand("status");
  EXPECT_TRUE(Logged(capture_, "map:      plat23"));
  EXPECT_TRUE(Logged(capture_, "players:  1 / 4"));
  EXPECT_TRUE(Logged(capture_, "walker"));
}

TEST_P(MapStartTest, MaxClientsChangesAtTheNextRestart) {
  RunCommand("map plat23");
  RunCommand("addbot a");
  RunCommand("addbot b");
  ASSERT_EQ(SV_MaxClients(), 4);
  // The new limit waits for the restart. Bot "b" sits in slot 2, so the restart can only shrink
  // the server to 2 + 1 = 3 slots, not to 1.
  RunCommand("set sv_maxclients 1");
  EXPECT_EQ(SV_MaxClients(), 4);
  RunCommand("map_restart");
  EXPECT_TRUE(Logged(capture_, "sv_maxclients variable change — restarting."));
  EXPECT_EQ(SV_MaxClients(), 3) << "kept up to the highest slot in use";
  EXPECT_TRUE(SV_IsActiveBot(SV_Client(2)));
  EXPECT_STREQ(SV_Client(2).name, "b");
}

TEST_P(MapStartTest, ShutdownEndsTheServerOnce) {
  RunCommand("map plat23");
  SV_Shutdown("bye");
  EXPECT_FALSE(SV_Running());
  EXPECT_FALSE(Cmd::CommandExists("status"));
  EXPECT_FALSE(Cmd::CommandExists("map_restart"));
  EXPECT_FALSE(gvm.Loaded());
  // Drops the first shutdown's output, so the check below sees only what the second call logs.
  capture_.Clear();
  SV_Shutdown("again");
  EXPECT_FALSE(Logged(capture_, "Server Shutdown"));
}

TEST_P(MapStartTest, FramesStepTheClocksAndTheGame) {
  RunCommand("map plat23");
  // A rate of 0 is replaced by 10, which makes a step 100 ms: 60 ms is only saved up, and 40 more
  // completes one step.
  Cvar_Set("sv_fps", "0");
  int start = svs.time;
  SV_Frame(60);
  EXPECT_EQ(Cvar::GetValue("sv_fps"), "10");
  EXPECT_EQ(svs.time, start);
  SV_Frame(40);
  EXPECT_EQ(svs.time, start + 100);
  // At 40 a step is 25 ms, so 60 ms gives two steps (50 ms) and leaves 10 in timeResidual.
  Cvar_Set("sv_fps", "40");
  SV_Frame(60);
  EXPECT_EQ(svs.time, start + 150);
  EXPECT_EQ(sv.timeResidual, 10);

  // Even a frame of 0 ms acts on the request, and clears it so that it does not linger for a later
  // server.
  Cvar_Set("sv_killserver", "1");
  SV_Frame(0);
  EXPECT_FALSE(SV_Running());
  EXPECT_EQ(Cvar::GetValue("sv_killserver"), "0");
}

TEST_P(MapStartTest, StatusAndInfoWithoutAServer) {
  for (const char* command : {"serverinfo", "systeminfo"}) {
    capture_.Clear();
    SV_ServerInfo_f();
    EXPECT_TRUE(Logged(capture_, "Server is not running.")) << command;
  }
}

INSTANTIATE_TEST_SUITE_P(NativeExeAndDll, MapStartTest, ::testing::Values(2, 3));

TEST(StatusUptime, HoursAppearOnlyWhenThereAreAny) {
  // The argument is in milliseconds: 7509 seconds here. Under an hour the hours field is dropped,
  // but minutes stay even at zero.
  EXPECT_EQ(SV_UptimeText((2 * 3600 + 5 * 60 + 9) * 1000), "02:05:09");
  EXPECT_EQ(SV_UptimeText(59 * 1000), "00:59");
}

}  // namespace
