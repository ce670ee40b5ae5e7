// The real executable's cgame module through its life, as a process of its own and as a library
// on a thread: the menus at start-up, a fresh module for the level, "vid_restart", "map_restart"
// and "disconnect".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/client/cgame/tests/CGameLifeLog.h"
#include "engine/server/tests/DemoServerTest.h"

namespace {

using Events = std::vector<std::string>;
using TestSupport::kModuleProcess;
using TestSupport::kModuleThread;

// The engine's own player with the cgame module of the parameter's type.
class CGameModuleLife : public TestSupport::DemoServerTest,
                        public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    if (GetParam() == kModuleProcess && !TestSupport::ModuleProcessesRun()) {
      GTEST_SKIP() << "a native module process cannot be started under user-mode emulation";
    }
    StartEngine(
        kModuleThread,
        {{"vm.cgame.type", std::to_string(GetParam())}, {"logs.level.client.connection", "debug"}},
        false);
  }

  Events EventsAfter(std::size_t offset) const {
    return CGameTest::LifeEvents(engine_->Log(), offset);
  }

  // The player's entity's first coordinate as a watcher sees it; nothing before it sees one.
  static std::optional<float> PlayerX(const TestSupport::TestClient& watcher) {
    const TestSupport::ClientSnapshot* snapshot = watcher.LatestSnapshot();
    if (snapshot == nullptr) return std::nullopt;
    for (const entityState_t& entity : watcher.Entities(*snapshot)) {
      if (entity.number == 0) return entity.origin[0];
    }
    return std::nullopt;
  }
};

TEST_P(CGameModuleLife, FollowsTheMenusTheLevelAndTheirRestarts) {
  ASSERT_TRUE(engine_->WaitForLog("Test game client message 9"));
  EXPECT_EQ(EventsAfter(0), (Events{"message 0", "message 9"})) << "the menus at start-up";

  // The level: the menu module goes, a fresh one loads it and installs its player-state table.
  std::size_t offset = engine_->Log().size();
  engine_->Write("devmap demo\n");
  ASSERT_TRUE(engine_->WaitForLogAfter(offset, "Connection state 8")) << engine_->Log();
  EXPECT_EQ(EventsAfter(offset),
            (Events{"state 3", "state 4", "state 6", "message 2", "message 0", "message 9",
                    "message 1", "message 20000", "state 7", "state 8"}));
  ASSERT_TRUE(engine_->WaitForLogAfter(offset, "Test game client loaded the level as client 0"));
  ASSERT_TRUE(engine_->WaitForLogAfter(offset, "Test game client snapshot "));

  offset = engine_->Log().size();
  engine_->Write("vid_restart\n");
  ASSERT_TRUE(engine_->WaitForLogAfter(offset, "Connection state 8")) << engine_->Log();
  EXPECT_EQ(EventsAfter(offset), (Events{"message 2", "message 0", "message 9", "state 6",
                                         "message 1", "message 20000", "state 7", "state 8"}));

  // The restart keeps the connection; the packets carry the new server id, or the server would
  // ignore the player's moves.
  FindServer();
  TestSupport::TestClient& watcher = Join("Watcher");
  ASSERT_TRUE(watcher.WaitFor([&] { return PlayerX(watcher).has_value(); }));
  offset = engine_->Log().size();
  engine_->Write("map_restart\n");
  ASSERT_TRUE(engine_->WaitForLogAfter(offset, "Test game client server command: map_restart"));
  ASSERT_TRUE(watcher.WaitFor([&] { return watcher.HasServerCommand("map_restart"); }));
  const float start = *PlayerX(watcher);
  engine_->Write("+forward\n");
  EXPECT_TRUE(watcher.WaitFor([&] { return PlayerX(watcher).value_or(start) > start + 20; }));
  engine_->Write("-forward\n");
  EXPECT_EQ(EventsAfter(offset), Events{}) << "still in state 8, the same module";

  // Leaving: a fresh module for the menus; "disconnect" is a drop, whose clean-up then restarts the
  // renderer and with it the module.
  offset = engine_->Log().size();
  engine_->Write("disconnect\n");
  ASSERT_TRUE(engine_->WaitForLogAfter(offset, "Test game client message 9"));
  const std::size_t firstMenus = engine_->Log().find("Test game client message 9", offset);
  ASSERT_TRUE(engine_->WaitForLogAfter(firstMenus + 1, "Test game client message 9"));
  EXPECT_EQ(EventsAfter(offset), (Events{"state 1", "message 2", "message 0", "message 9",
                                         "message 2", "message 0", "message 9"}))
      << engine_->Log().substr(offset);
  engine_->Write("quit\n");
  TestSupport::EngineResult result = engine_->Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0) << result.err;
}

INSTANTIATE_TEST_SUITE_P(NativeExeAndDll, CGameModuleLife,
                         ::testing::Values(kModuleProcess, kModuleThread));

}  // namespace
