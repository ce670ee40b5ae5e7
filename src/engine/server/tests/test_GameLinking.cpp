// The test game links its entities into the map as the engine's collision model sees it, and its
// door opens and closes the area portal between the first two rooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/bsp/BspFormat.h"
#include "engine/core/Command.h"
#include "engine/server/cm/CollisionModel.h"
#include "engine/server/tests/ServerTestSupport.h"

namespace {

using ServerTest::kFirstMapEntity;
using VMTest::ExpectDropStartingWith;
using VMTest::Logged;

// ServerTest::kEntityText spawns the player start, the light and an item in B, the door and an
// item in C, in that order.
constexpr int kLightInB = kFirstMapEntity + 1;
constexpr int kDoor = kFirstMapEntity + 3;
constexpr int kItemInC = kFirstMapEntity + 4;

constexpr float kInA[3] = {-144, 0, 64};
constexpr float kInDoor[3] = {-8, 0, 48};
constexpr float kInB[3] = {128, 0, 64};

int ClusterAt(const float p[3]) { return CM_LeafCluster(CM_PointLeafnum(p)); }
int AreaAt(const float p[3]) { return CM_LeafArea(CM_PointLeafnum(p)); }

std::set<int> Clusters(const sgameEntity_t& entity) {
  return std::set<int>(entity.clusters, entity.clusters + entity.numClusters);
}

bool InPvs(int fromCluster, int cluster) {
  return (CM_ClusterPVS(fromCluster)[cluster >> 3] >> (cluster & 7)) & 1;
}

class GameLinkingTest : public ServerTest::GameTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override { StartGame(GetParam()); }

  bool DoorOpen() const { return CM_AreasConnected(AreaAt(kInA), AreaAt(kInB)); }
};

TEST_P(GameLinkingTest, MapEntitiesAreLinkedWhereTheCollisionModelPutsThem) {
  ASSERT_NE(AreaAt(kInA), AreaAt(kInB));
  for (int num = kFirstMapEntity; num < kFirstMapEntity + ServerTest::kSpawnedEntities; ++num) {
    const sgameEntity_t& entity = *SV_GentityNum(num);
    ASSERT_EQ(entity.linked, 1) << num;
    EXPECT_EQ(entity.originCluster, ClusterAt(entity.s.origin)) << num;
    EXPECT_EQ(entity.lastCluster, 0) << num;
    if (num == kDoor) continue;
    // Point entities stand well inside one room.
    EXPECT_EQ(entity.areaNum, AreaAt(entity.s.origin)) << num;
    EXPECT_EQ(entity.areaNum2, -1) << num;
    EXPECT_EQ(Clusters(entity), std::set<int>{ClusterAt(entity.s.origin)}) << num;
  }

  // The door's box spans the opening and reaches both rooms.
  const sgameEntity_t& door = *SV_GentityNum(kDoor);
  EXPECT_EQ((std::set<int>{door.areaNum, door.areaNum2}),
            (std::set<int>{AreaAt(kInA), AreaAt(kInB)}));
  EXPECT_EQ(Clusters(door), (std::set<int>{ClusterAt(kInA), ClusterAt(kInDoor), ClusterAt(kInB)}));
  EXPECT_EQ(door.numClusters, 3) << "each cluster once";

  // From A the light in B is in sight through the open door; the item in C never is.
  EXPECT_TRUE(DoorOpen()) << "doors start open";
  EXPECT_TRUE(InPvs(ClusterAt(kInA), SV_GentityNum(kLightInB)->clusters[0]));
  EXPECT_FALSE(InPvs(ClusterAt(kInA), SV_GentityNum(kItemInC)->clusters[0]));
  EXPECT_EQ(SV_GentityNum(kItemInC)->areaNum, AreaAt(kInB)) << "C shares B's area";
}

TEST_P(GameLinkingTest, TheDoorCommandClosesAndOpensThePortal) {
  struct Step {
    const char* command;
    bool open;
  };
  // Repeating a command changes nothing: the game holds one reference at most.
  for (const Step& step :
       {Step{"door close", false}, Step{"door close", false}, Step{"door open", true},
        Step{"door open", true}, Step{"door close", false}, Step{"door open", true}}) {
    Cmd::ExecuteCommandLine(step.command, false);
    EXPECT_EQ(DoorOpen(), step.open) << step.command;
  }
  Cmd::ExecuteCommandLine("door", false);
  Cmd::ExecuteCommandLine("door ajar", false);
  EXPECT_TRUE(Logged(capture_, "usage: door open|close"));
  EXPECT_TRUE(DoorOpen());

  // The server keeps the map, with its portals, across a restart of the game: the old game lets
  // go of the door before the new one opens it again.
  gvm.Shutdown(true);
  EXPECT_FALSE(DoorOpen());
  gvm.Start();
  gvm.Init(0, 0, false);
  EXPECT_TRUE(DoorOpen());
  Cmd::ExecuteCommandLine("door close", false);
  EXPECT_FALSE(DoorOpen());
}

TEST_P(GameLinkingTest, PlayersStartAtThePlayerStartAndAreRelinkedAsTheyMove) {
  std::string reason;
  ASSERT_TRUE(gvm.ClientConnect(0, true, false, reason)) << reason;
  gvm.ClientBegin(0);
  Cmd::ExecuteCommandLine("addbot walker", false);
  ASSERT_EQ(SV_Client(1).state, CS_ACTIVE);
  const sgameEntity_t& player = *SV_GentityNum(0);
  const sgameEntity_t& bot = *SV_GentityNum(1);
  for (const sgameEntity_t* entity : {&player, &bot}) {
    EXPECT_FLOAT_EQ(entity->s.origin[0], -100.0f);
    EXPECT_FLOAT_EQ(entity->s.origin[2], 24.0f);
    EXPECT_EQ(entity->linked, 1);
    EXPECT_EQ(entity->areaNum, AreaAt(kInA));
    EXPECT_EQ(entity->originCluster, ClusterAt(kInA));
  }

  // The bot walks 96 units into the doorway, where it stands in both rooms, then on into B.
  gvm.RunFrame(300);
  EXPECT_FLOAT_EQ(bot.s.origin[0], -4.0f);
  EXPECT_EQ(bot.originCluster, ClusterAt(kInDoor));
  EXPECT_EQ((std::set<int>{bot.areaNum, bot.areaNum2}),
            (std::set<int>{AreaAt(kInA), AreaAt(kInB)}));
  gvm.RunFrame(700);
  EXPECT_EQ(bot.originCluster, ClusterAt(kInB));
  EXPECT_EQ(bot.areaNum, AreaAt(kInB));
  EXPECT_EQ(bot.areaNum2, -1);
  EXPECT_EQ(Clusters(bot), std::set<int>{ClusterAt(kInB)});

  // The player's moves: the first only sets the clock, the second covers 200 ms at full speed.
  for (int serverTime : {100, 300, 500}) {
    SV_Client(0).lastUsercmd = usercmd_t{};
    SV_Client(0).lastUsercmd.serverTime = serverTime;
    SV_Client(0).lastUsercmd.forwardmove = 127;
    gvm.RunClientMove(0);
  }
  EXPECT_FLOAT_EQ(player.s.origin[0], 28.0f);
  EXPECT_EQ(player.originCluster, ClusterAt(kInB));
  EXPECT_EQ(player.areaNum, AreaAt(kInB));
}

TEST_P(GameLinkingTest, SetviewposPlacesTheFirstPlayerThatIsNoBot) {
  const float* origin = reinterpret_cast<const float*>(SV_GameClientNum(1));
  Cmd::ExecuteCommandLine("setviewpos 128 0 40", false);
  EXPECT_FALSE(Logged(capture_, "usage: setviewpos")) << "without a player nothing happens";

  // A bot in the first slot, the player in the second.
  std::string reason;
  for (const bool bot : {true, false}) {
    const int clientNum = bot ? 0 : 1;
    ASSERT_TRUE(gvm.ClientConnect(clientNum, true, bot, reason)) << reason;
    gvm.ClientBegin(clientNum);
  }
  Cmd::ExecuteCommandLine("setviewpos 128 -8.5 40", false);
  EXPECT_EQ((std::vector<float>{origin[0], origin[1], origin[2]}),
            (std::vector<float>{128, -8.5f, 40}));
  const sgameEntity_t& player = *SV_GentityNum(1);
  EXPECT_FLOAT_EQ(player.s.origin[1], -8.5f);
  EXPECT_EQ(player.originCluster, ClusterAt(kInB));
  EXPECT_FLOAT_EQ(SV_GentityNum(0)->s.origin[0], -100.0f) << "the bot stays";

  for (const char* line :
       {"setviewpos", "setviewpos 1 2", "setviewpos 1 2 3 4", "setviewpos 1 2 z",
        "setviewpos 1 2 3z", "setviewpos nan 2 3", "setviewpos 1 inf 3", "setviewpos 1 2 1e99"}) {
    capture_.Clear();
    Cmd::ExecuteCommandLine(line, false);
    EXPECT_TRUE(Logged(capture_, "usage: setviewpos <x> <y> <z>")) << line;
    EXPECT_EQ((std::vector<float>{origin[0], origin[1], origin[2]}),
              (std::vector<float>{128, -8.5f, 40}))
        << line;
  }
}

TEST_P(GameLinkingTest, AMapFileTheGameCannotReadIsItsError) {
  struct Case {
    std::function<void(std::string&)> corrupt;
    const char* error;
  };
  const Case cases[] = {
      {[](std::string& bsp) { bsp.resize(Bsp::kHeaderSize - 1); },
       "the file is too short for its header"},
      // Node 0's front child names node 0 itself.
      {[](std::string& bsp) {
         std::size_t nodes = 0;
         for (int i = 3; i >= 0; --i) {
           nodes = (nodes << 8) | uint8_t(bsp[8 + 8 * Bsp::LUMP_NODES + std::size_t(i)]);
         }
         std::fill_n(bsp.begin() + std::ptrdiff_t(nodes + 4), 4, '\0');
       },
       "node 0 has a bad child 0"},
  };
  for (const Case& c : cases) {
    std::string bsp = ServerTest::DemoBsp();
    c.corrupt(bsp);
    WriteMapPak(bsp);
    SV_ShutdownGameProgs();
    gvm.Start();
    ExpectDropStartingWith([] { gvm.Init(0, 0, false); },
                           std::string("SGame VM: maps/test.bsp: ") + c.error);
    SV_ShutdownGameProgs();
  }
}

INSTANTIATE_TEST_SUITE_P(NativeExeAndDll, GameLinkingTest, ::testing::Values(2, 3));

}  // namespace
