// A game recorded by the real executable on the private X server and replayed in a fresh one:
// the local player walks, a client over UDP says something, and the replay's cgame module logs
// the same snapshots and server commands from the first full snapshot on, then "Demo completed"
// takes the client back to its menus with a fresh module.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "engine/client/demo/tests/DemoFileReader.h"
#include "engine/client/tests/ServerProcesses.h"
#include "engine/server/tests/DemoServerTest.h"
#include "engine/tests/EngineProcess.h"
#include "engine/tests/EngineScreenshots.h"
#include "engine/tests/VideoProbe.h"

namespace {

using TestSupport::EngineProcess;

constexpr int kModuleThread = 3;
constexpr const char* kSnapshotLine = "Test game client snapshot ";
constexpr const char* kCommandLine = "Test game client server command: ";

// The cgame module's snapshot and server-command lines of a log, in order, from the snapshot
// numbered first on, through the snapshot numbered last.
std::vector<std::string> ModuleEvents(const std::string& log, int first, int last) {
  std::vector<std::string> events;
  bool started = false;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    const std::size_t snapshot = line.find(kSnapshotLine);
    if (snapshot != std::string::npos) {
      const int number = std::stoi(line.substr(snapshot + std::string(kSnapshotLine).size()));
      if (number > last) break;
      started |= number >= first;
      if (started) events.push_back(line.substr(snapshot));
      continue;
    }
    const std::size_t command = line.find(kCommandLine);
    if (started && command != std::string::npos) events.push_back(line.substr(command));
  }
  return events;
}

// The number of the last snapshot line of a log; -1 for none.
int LastSnapshot(const std::string& log) {
  const std::size_t at = log.rfind(kSnapshotLine);
  return at == std::string::npos ? -1
                                 : std::stoi(log.substr(at + std::string(kSnapshotLine).size()));
}

int ProbedFrames(const std::string& probe) {
  const std::size_t at = probe.find("nb_read_frames=");
  return at == std::string::npos ? -1 : std::stoi(probe.substr(at + 15));
}

const std::vector<std::pair<std::string, std::string>> kSmallWindow = {
    {"r_mode", "-1"}, {"r_customwidth", "320"}, {"r_customheight", "240"}};

class DemoProcesses : public TestSupport::DemoServerTest {
 protected:
  bool ServerLogs(std::size_t offset, const std::string& text) {
    return ClientTest::WaitForLogDraining(*engine_, offset, text, {});
  }
};

TEST_F(DemoProcesses, ARecordedGameReplaysInAFreshProcess) {
  StartEngine(kModuleThread,
              {{"r_mode", "-1"}, {"r_customwidth", "320"}, {"r_customheight", "240"}});
  ASSERT_TRUE(ServerLogs(0, kSnapshotLine));
  engine_->Write("demo_record game\n");
  ASSERT_TRUE(ServerLogs(0, "recording to demos/game.dm_86."));
  engine_->Write("+forward\n");
  TestSupport::TestClient& talker = Join("Talker");
  talker.SendCommand("say hello from the talker");
  ASSERT_TRUE(talker.WaitFor([&] { return talker.HasServerCommand("Talker: hello"); }));
  ASSERT_TRUE(ServerLogs(0, "Test game client print: Talker: hello from the talker"));
  engine_->Write("-forward\n");
  // Snapshots enough after the command that the replay draws it before its last ones.
  std::size_t offset = engine_->Log().size();
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(ServerLogs(offset, kSnapshotLine));
    offset = engine_->Log().find(kSnapshotLine, offset) + 1;
  }
  engine_->Write("demo_record_stop\n");
  ASSERT_TRUE(ServerLogs(offset, "Stopped demo."));
  const std::string live = engine_->Log();

  const std::string file = engine_->HomePath() + "/demos/game.dm_86";
  DemoTest::DemoFile demo = DemoTest::ReadDemo(file);
  ASSERT_TRUE(demo.ended);
  ASSERT_GE(demo.records.size(), 3u);
  const std::vector<uint8_t> bytes = DemoTest::FileBytes(file);
  std::vector<std::string> args;
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"fs_basepak", "testgame"}, {"net_port", "0"},
      {"net_port6", "0"},         {"logs.level.client.connection", "debug"},
      {"cl_aviFrameRate", "25"},  {"cg_drawView", "1"}};
  for (const auto& [name, value] : kSmallWindow) args.insert(args.end(), {"-set", name, value});
  for (const auto& [name, value] : settings) args.insert(args.end(), {"-set", name, value});
  args.insert(args.end(), {"+demo_play game", "+demo_video clip"});
  EngineProcess replay(EngineProcess::Options{
      .args = args, .files = {{"demos/game.dm_86", std::string(bytes.begin(), bytes.end())}}});
  ASSERT_TRUE(replay.WaitForLog("Demo completed")) << replay.Log();
  const std::size_t completed = replay.Log().find("Demo completed");
  EXPECT_TRUE(replay.WaitForLogAfter(completed, "Connection state 1"));
  EXPECT_TRUE(replay.WaitForLogAfter(completed, "Loaded cgame VM module"));
  EXPECT_TRUE(replay.Running());

  const int first = demo.records[1].sequence;
  const int last = std::min(LastSnapshot(live), LastSnapshot(replay.Log()));
  const std::vector<std::string> replayed = ModuleEvents(replay.Log(), first, last);
  ASSERT_FALSE(replayed.empty());
  EXPECT_NE(replayed.front().find(std::to_string(first)), std::string::npos) << replayed.front();
  EXPECT_EQ(replayed, ModuleEvents(live, first, last));
  bool said = false;
  for (const std::string& event : replayed)
    said |= event.find("Talker: hello") != std::string::npos;
  EXPECT_TRUE(said);
  // A captured frame of every frame drawn, each 40 ms of the replay at 25 frames a second.
  EXPECT_NE(replay.Log().find("Writing demo video to videos/clip.avi"), std::string::npos);
  const std::string probe = TestSupport::ProbeVideo(replay.HomePath() + "/videos/clip.avi");
  EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
  const int span =
      DemoTest::SnapshotTime(demo.records.back()) - DemoTest::SnapshotTime(demo.records[1]);
  EXPECT_NEAR(ProbedFrames(probe), span / 40, 3) << probe << " for " << span << " ms";
  // The replay draws the map: a frame from its middle holds the lit, textured rooms, not a
  // cleared screen.
  const std::string frame = replay.HomePath() + "/middle.png";
  ASSERT_TRUE(TestSupport::ExtractVideoFrame(replay.HomePath() + "/videos/clip.avi",
                                             ProbedFrames(probe) / 2, frame));
  const std::vector<uint8_t> pixels =
      TestSupport::ReadRegion(frame, {0, 40, 320, 200}, replay.HomePath() + "/middle.rgb");
  ASSERT_EQ(pixels.size(), 320u * 200 * 3);
  std::set<uint32_t> colours;
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    colours.insert(uint32_t(pixels[i]) << 16 | uint32_t(pixels[i + 1]) << 8 | pixels[i + 2]);
  }
  EXPECT_GT(colours.size(), 64u);
  replay.Write("quit\n");
  EXPECT_TRUE(replay.Wait().exited);
}

}  // namespace
