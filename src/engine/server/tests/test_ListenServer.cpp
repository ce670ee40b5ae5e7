// The real executable running a listen server on the demo map with the test game's module.
#include <gtest/gtest.h>

#include <string>

#include "engine/tests/EngineProcess.h"

namespace {

using TestSupport::EngineProcess;

class ListenServer : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Under user-mode emulation the engine cannot start an ARM module process by itself.
    if (std::string(CORVEX_EMULATOR).size() != 0 && GetParam() == 2) {
      GTEST_SKIP() << "a native module process cannot be started under user-mode emulation";
    }
  }

  EngineProcess::Options DemoOptions(const std::string& command) {
    return {{"-set", "vm.sgame.type", std::to_string(GetParam()), "-set", "fs_basepak", "testgame",
             "-set", "net_port", "0", "+" + command}};
  }
};

TEST_P(ListenServer, RunsTheDemoMapUntilQuit) {
  EngineProcess engine(DemoOptions("devmap demo"));
  ASSERT_TRUE(engine.WaitForLog("Test game started with 5 entities"));
  ASSERT_TRUE(engine.WaitForLog("-----------------------------------"));
  engine.Write("addbot walker\nstatus\n");
  ASSERT_TRUE(engine.WaitForLog("map:      demo"));
  ASSERT_TRUE(engine.WaitForLog("walker"));
  engine.Write("serverinfo\n");
  ASSERT_TRUE(engine.WaitForLog("Server info settings:"));
  ASSERT_TRUE(engine.WaitForLog("pakname"));
  engine.Write("map_restart\nsysteminfo\n");
  ASSERT_TRUE(engine.WaitForLog("System info settings:"));
  engine.Write("quit\n");
  TestSupport::EngineResult result = engine.Wait();
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("Server Shutdown"), std::string::npos) << result.err;
}

TEST_P(ListenServer, AMissingMapIsReportedAndDevmapStartsTheMap) {
  EngineProcess engine(DemoOptions("map nosuch"));
  ASSERT_TRUE(engine.WaitForLog("Can't find map nosuch"));
  engine.Write("status\n");
  ASSERT_TRUE(engine.WaitForLog("Server is not running."));
  engine.Write("devmap demo\n");
  ASSERT_TRUE(engine.WaitForLog("Map: demo"));
  ASSERT_TRUE(engine.WaitForLog("Test game started with 5 entities"));
  engine.Write("quit\n");
  EXPECT_EQ(engine.Wait().status, 0);
}

INSTANTIATE_TEST_SUITE_P(NativeExeAndDll, ListenServer, ::testing::Values(2, 3));

TEST(ListenServerModuleStart, AModuleThatCannotStartIsReportedOnce) {
  // The default type: a sandboxed module from the packages, which the test game does not ship.
  EngineProcess engine({{"-set", "fs_basepak", "testgame", "-set", "net_port", "0", "+map demo"}});
  ASSERT_TRUE(engine.WaitForLog("Failed to extract VM module sgame-armhf.nexe"));
  ASSERT_TRUE(engine.WaitForLog("Server Shutdown"));
  engine.Write("echo still-running\nquit\n");
  TestSupport::EngineResult result = engine.Wait();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("\nstill-running"), std::string::npos) << result.err;
  // Nothing ran, so there was nothing to send a shutdown to.
  EXPECT_EQ(result.err.find("Error during sgame shutdown"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("Error while freeing sgame"), std::string::npos) << result.err;
}

}  // namespace
