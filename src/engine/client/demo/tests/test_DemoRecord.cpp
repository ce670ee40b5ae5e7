// Demo recording on the listen server of the test's own process and from a server of the test's
// making: the file read back with the network layer's readers, the wait for a full snapshot, the
// automatic name, the commands' refusals, and what stops a recording.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/client/demo/record/DemoRecord.h"
#include "engine/client/demo/tests/DemoFileReader.h"
#include "engine/client/tests/ConnectedClient.h"
#include "engine/core/CvarRegistry.h"
#include "engine/filesystem/Path.h"
#include "engine/network/Delta.h"
#include "engine/network/tests/NetTestSupport.h"
#include "game/common/TestGame.h"

namespace {

// Records demos, reads the files back and compares them with what the client held when the
// recording began. LevelRecord is a copy of that state: CurrentLevel takes it just before
// "demo_record", because the client's own structures move on with the frames, and ExpectGamestate
// later decodes the file's first record against it. Some tests run a real listen server with
// StartMap and Frame; others put the client into a state with Enter and Deliver packets of their
// own making, which lets them choose which snapshots are full and which are delta-coded.
struct LevelRecord {
  int32_t reliableSequence;
  int32_t serverCommandSequence;
  int32_t serverMessageSequence;
  int32_t clientNum;
  std::vector<std::string> configstrings;
  std::vector<entityState_t> baselines;  // every entity number but 0 that has one
};

LevelRecord CurrentLevel() {
  LevelRecord level{clc.reliableSequence,
                    clc.serverCommandSequence,
                    clc.serverMessageSequence,
                    clc.clientNum,
                    {cl.gameState.begin(), cl.gameState.end()},
                    {}};
  // A baseline whose number is 0 is an unused slot, so entity 0 could not be told from an empty
  // one and the loop starts at 1.
  for (int i = 1; i < Net::kMaxEntities; ++i) {
    if (cl.entityBaselines[i].number != 0) level.baselines.push_back(cl.entityBaselines[i]);
  }
  return level;
}

// The first record, read field by field against the level it was recorded in.
void ExpectGamestate(DemoTest::Record& record, const LevelRecord& level) {
  // The gamestate is numbered one below the last message received, which keeps it before any
  // message recorded after it. A recording started after message 2 gives it number 1.
  EXPECT_EQ(record.sequence, level.serverMessageSequence - 1);
  msg_t message = record.Message();
  EXPECT_EQ(MSG_ReadLong(&message), level.reliableSequence);
  EXPECT_EQ(MSG_ReadByte(&message), svc_gamestate);
  EXPECT_EQ(MSG_ReadLong(&message), level.serverCommandSequence);
  // Indices that the record leaves out stay empty strings, so the comparison at the end also
  // proves that the level has nothing at those places.
  std::vector<std::string> configstrings(Net::kMaxConfigstrings);
  std::vector<entityState_t> baselines;
  int command;
  int previousIndex = -1;
  // The loop stops at the first command that is not a configstring and keeps it in command, where
  // the baseline loop picks it up. Reading another byte in between would lose that command.
  while ((command = MSG_ReadByte(&message)) == svc_configstring) {
    const int index = MSG_ReadShort(&message);
    // Strictly rising indices rule out duplicates, which the array alone would hide by
    // overwriting.
    EXPECT_GT(index, previousIndex);
    previousIndex = index;
    configstrings[std::size_t(index)] = MSG_ReadBigString(&message);
    EXPECT_FALSE(configstrings[std::size_t(index)].empty());
  }
  // Baselines are coded as differences from an all-zero entity, so they must be read against the
  // same.
  const entityState_t nothing{};
  for (; command == svc_baseline; command = MSG_ReadByte(&message)) {
    const int number = MSG_ReadBits(&message, Net::kEntityNumberBits);
    entityState_t& baseline = baselines.emplace_back();
    MSG_ReadDeltaEntity(&message, &nothing, &baseline, number);
  }
  EXPECT_EQ(command, svc_EOF);
  // The client number follows the end of the configstrings and baselines, and a second svc_EOF
  // closes the whole message. With readcount then equal to cursize, nothing is left behind it.
  EXPECT_EQ(MSG_ReadLong(&message), level.clientNum);
  EXPECT_EQ(MSG_ReadByte(&message), svc_EOF);
  EXPECT_EQ(message.readcount, message.cursize);
  EXPECT_EQ(configstrings, level.configstrings);
  // Stops here on a difference in count, since the loop below indexes both lists by the same i.
  ASSERT_EQ(baselines.size(), level.baselines.size());
  for (std::size_t i = 0; i < baselines.size(); ++i) {
    EXPECT_EQ(std::memcmp(&baselines[i], &level.baselines[i], sizeof(entityState_t)), 0) << i;
  }
}

// The result is 0 for a full snapshot; for a delta-coded one it is how many messages back its base
// lies.
int FirstSnapshotDelta(DemoTest::Record& record) { return DemoTest::FirstSnapshot(record).delta; }

class DemoRecording : public ClientTest::ConnectedClient {
 protected:
  DemoRecording() {
    // The message functions read and write a player state by the field table set here, so it has
    // to be in place before a test writes a snapshot or reads one back from a file.
    MSG_SetPlayerStateNetcodeTable(TestGame::PlayerStateFields(), int(TestGame::kPlayerStateSize));
  }
  // Left at 1, the cvar would make the games of later tests start recordings by themselves.
  ~DemoRecording() override { Cvar_Reset("cl_autorecord"); }

  bool Active() {
    return FramesUntil([] { return cls.state == CA_ACTIVE; });
  }
  std::string DemoPath(const std::string& name) { return home_ + "/" + Demo::FilePath(name, 86); }
  static std::string Status(const char* name) {
    return Cvar_VariableString((std::string("demo.status.") + name).c_str());
  }
};

TEST_F(DemoRecording, TheFileHoldsTheGamestateThenEveryMessageFromAFullSnapshotOn) {
  StartMap();
  ASSERT_TRUE(Active());
  // Waits for a delta-coded snapshot, a deltaNum of -1 being a full one, so that the recording
  // starts in the middle of a delta chain and has to ask for a full snapshot.
  ASSERT_TRUE(FramesUntil([] { return cl.snap.deltaNum != -1; }));
  const LevelRecord level = CurrentLevel();
  capture_.Clear();
  Execute("demo_record short");
  EXPECT_TRUE(VMTest::Logged(capture_, "recording to demos/short.dm_86."));
  EXPECT_EQ(Status("isrecording"), "1");
  EXPECT_EQ(Status("filename"), "short");
  EXPECT_TRUE(clc.demowaiting);
  for (int i = 0; i < 30; ++i) Frame();
  EXPECT_FALSE(clc.demowaiting);
  Execute("demo_record_stop");
  EXPECT_TRUE(VMTest::Logged(capture_, "Stopped demo."));
  EXPECT_EQ(Status("isrecording"), "0");
  EXPECT_EQ(Status("filename"), "");
  // The size is kept to show that a second stop leaves the finished file alone; another pair of
  // end words would make it grow.
  const std::size_t size = std::filesystem::file_size(DemoPath("short"));
  Execute("demo_record_stop");
  EXPECT_TRUE(VMTest::Logged(capture_, "Not recording a demo."));
  EXPECT_EQ(std::filesystem::file_size(DemoPath("short")), size);

  DemoTest::DemoFile demo = DemoTest::ReadDemo(DemoPath("short"));
  EXPECT_TRUE(demo.ended);
  ASSERT_GE(demo.records.size(), 3u);
  ExpectGamestate(demo.records[0], level);
  // The server read the moves without delta: its next snapshot was a full one.
  EXPECT_EQ(FirstSnapshotDelta(demo.records[1]), 0);
  // A gap is allowed between the gamestate and the first snapshot, because messages that arrive
  // while the recording waits are left out. From there on the loop below demands consecutive
  // numbers.
  EXPECT_GT(demo.records[1].sequence, level.serverMessageSequence);
  for (std::size_t i = 2; i < demo.records.size(); ++i) {
    EXPECT_EQ(demo.records[i].sequence, demo.records[i - 1].sequence + 1);
  }
  // Delta coding resumes after the full snapshot: the wait asks for one such snapshot and does not
  // turn deltas off for the rest of the recording.
  EXPECT_GT(FirstSnapshotDelta(demo.records.back()), 0);
}

TEST_F(DemoRecording, TheCommandsRefuseOutsideTheGameTwiceAndWithTwoArguments) {
  capture_.Clear();
  Execute("demo_record early");
  EXPECT_TRUE(VMTest::Logged(capture_, "You must be in a level to record."));
  StartMap();
  ASSERT_TRUE(Active());
  Execute("demo_record a b");
  EXPECT_TRUE(VMTest::Logged(capture_, "usage: demo_record [demoname]"));
  EXPECT_FALSE(clc.demorecording);
  Execute("demo_record once");
  EXPECT_TRUE(VMTest::Logged(
      capture_, "You should set 'g_synchronousClients 1' for smoother demo recording"));
  EXPECT_TRUE(clc.demorecording);
  Execute("demo_record twice");
  EXPECT_TRUE(VMTest::Logged(capture_, "Already recording."));
  Execute("demo_record_stop");
  // A name is a file name under "demos/", never a path out of it.
  Execute("demo_record ../escaped");
  EXPECT_TRUE(VMTest::Logged(capture_, "couldn't open demos/../escaped.dm_86."));
  EXPECT_FALSE(clc.demorecording);
  EXPECT_FALSE(std::filesystem::exists(home_ + "/escaped.dm_86"));
  EXPECT_FALSE(std::filesystem::exists(DemoPath("twice")));
  EXPECT_FALSE(std::filesystem::exists(DemoPath("early")));
}

TEST_F(DemoRecording, DisconnectAndTheRendererShutdownStopARecording) {
  const std::function<void()> stops[] = {
      [this] { Guarded([] { CL_Disconnect(true); }); },
      [] {
        // The shutdown takes the renderer down, so the subsystems are started again for the code
        // that follows the stop.
        CL_ShutdownAndClearHunk();
        CL_StartSubsystems();
      },
  };
  int n = 0;
  for (const std::function<void()>& stop : stops) {
    SCOPED_TRACE(n);
    StartMap();
    ASSERT_TRUE(Active());
    const std::string name = "stopped" + std::to_string(n++);
    CL_Record(name);
    // A single frame is run, so the recording may still be waiting for its first snapshot when it
    // is stopped. The file must carry its end words even then.
    Frame();
    stop();
    EXPECT_FALSE(clc.demorecording);
    EXPECT_EQ(Status("isrecording"), "0");
    EXPECT_TRUE(DemoTest::ReadDemo(DemoPath(name)).ended);
  }
}

TEST_F(DemoRecording, AutoRecordStartsAtAFullSnapshotUnderTheTimeTheServerAndTheMap) {
  // Has to be set before the map starts, as the recording begins by itself on the way to the first
  // active frame.
  Cvar::SetValue("cl_autorecord", "1");
  StartMap();
  ASSERT_TRUE(Active());
  ASSERT_TRUE(clc.demorecording);
  EXPECT_TRUE(
      std::regex_match(clc.demoName, std::regex(R"(\d{4}-\d{2}-\d{2}_\d{6}_loopback_local)")))
      << clc.demoName;
  EXPECT_TRUE(std::filesystem::exists(DemoPath(clc.demoName)));
}

TEST_F(DemoRecording, TheAutomaticNameIsAFileNameForEveryServerAddress) {
  // The endings drop the port, the "maps/" directory and the ".bsp" extension. Colons and spaces
  // become underscores while dots stay: "::1" turns into "__1", which after the separating
  // underscore reads "___1", and "odd name.v2" turns into "odd_name.v2".
  const struct {
    const char* address;
    const char* map;
    const char* ending;
  } cases[] = {
      {"192.168.0.2:27960", "maps/arena.bsp", "_192.168.0.2_arena"},
      {"[::1]:27960", "maps/arena.bsp", "___1_arena"},
      {"[fe80::1]:1", "maps/odd name.v2.bsp", "_fe80__1_odd_name.v2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    clc.serverAddress = NetTest::Address(c.address);
    cl.mapname = c.map;
    const std::string name = CL_AutoDemoName();
    // The name begins with the current time, so its ending is what can be compared.
    EXPECT_TRUE(name.ends_with(c.ending)) << name;
    EXPECT_TRUE(FS::Path::IsValid(Demo::FilePath(name, 86), false)) << name;
  }
}

// A recording started between two delta-coded snapshots writes nothing but its gamestate until
// a full snapshot comes.
TEST_F(DemoRecording, BetweenDeltaSnapshotsOnlyTheGamestateIsWrittenUntilAFullSnapshot) {
  Enter(CA_ACTIVE);
  ClientTest::SnapshotContents full;
  full.serverTime = 1000;
  ClientTest::ServerPacket first(0);
  ClientTest::WriteSnapshot(first.Body(), full, nullptr);
  Deliver(first);
  ClientTest::SnapshotContents delta = full;
  // Both delta packets are coded against full, although the second one's base is message 2 and not
  // 1. That works because the three snapshots differ in nothing but their server time.
  delta.delta = 1;
  for (int i = 0; i < 2; ++i) {
    delta.serverTime += 50;
    ClientTest::ServerPacket packet(0);
    ClientTest::WriteSnapshot(packet.Body(), delta, &full);
    Deliver(packet);
    // Starts the recording after message 2, so that message 3, still a delta, arrives during the
    // wait and must not reach the file.
    if (i == 0) CL_Record("between");
  }
  EXPECT_TRUE(clc.demowaiting);
  ClientTest::ServerPacket last(0);
  full.serverTime = delta.serverTime + 50;
  ClientTest::WriteSnapshot(last.Body(), full, nullptr);
  Deliver(last);
  EXPECT_FALSE(clc.demowaiting);
  CL_StopRecord();
  DemoTest::DemoFile demo = DemoTest::ReadDemo(DemoPath("between"));
  ASSERT_EQ(demo.records.size(), 2u);
  EXPECT_EQ(demo.records[0].sequence, 1);
  // Deliver numbers the packets 1 to 4, and the last is the full one. The jump from 1 to 4 shows
  // that message 3 was left out.
  EXPECT_EQ(demo.records[1].sequence, 4);
  EXPECT_EQ(FirstSnapshotDelta(demo.records[1]), 0);
  EXPECT_TRUE(drops_.empty());
}

TEST_F(DemoRecording, AFailedWriteStopsTheRecordingAndTheGameGoesOn) {
  Enter(CA_ACTIVE);
  std::filesystem::create_directories(home_ + "/demos");
  // /dev/full can be opened like any file but fails each write with "no space left", so the
  // recording starts normally and the error comes later.
  std::filesystem::create_symlink("/dev/full", DemoPath("full"));
  capture_.Clear();
  CL_Record("full");
  // File output may be buffered, so the failure can show some snapshots after the first write.
  // Many large ones are sent until it does, and the limit of 100 keeps the loop finite if it never
  // does.
  for (int i = 0; clc.demorecording && i < 100; ++i) {
    ClientTest::SnapshotContents snapshot;
    snapshot.serverTime = 1000 + 50 * i;
    snapshot.entities.resize(64);
    for (int e = 0; e < 64; ++e) {
      snapshot.entities[std::size_t(e)].number = e + 1;
      // Varies the origins from packet to packet, and the missing base in WriteSnapshot makes
      // every packet a full snapshot, so all of them carry the 64 entities and fill the file
      // quickly.
      snapshot.entities[std::size_t(e)].origin[0] = float(i * e);
    }
    ClientTest::ServerPacket packet(0);
    ClientTest::WriteSnapshot(packet.Body(), snapshot, nullptr);
    Deliver(packet);
  }
  EXPECT_FALSE(clc.demorecording);
  EXPECT_TRUE(VMTest::Logged(capture_, "couldn't write demos/full.dm_86."));
  EXPECT_EQ(Status("isrecording"), "0");
  EXPECT_EQ(cls.state, CA_ACTIVE);
  EXPECT_TRUE(drops_.empty());
}

}  // namespace
