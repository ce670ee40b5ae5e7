// Demo playback in the test's own process: a game recorded on its listen server replays to the
// same snapshots, the names "demo_play" tries, and broken files that end in "Demo completed" or a
// drop, the client back in CA_DISCONNECTED.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/client/avi/AviCapture.h"
#include "engine/client/demo/play/DemoPlayback.h"
#include "engine/client/demo/record/DemoRecord.h"
#include "engine/client/demo/tests/DemoFileReader.h"
#include "engine/client/tests/ClientTestSupport.h"
#include "engine/core/Completion.h"
#include "engine/core/CvarRegistry.h"
#include "engine/server/Server.h"
#include "engine/server/ServerCvars.h"

namespace {

// Records a game on the test's own listen server, then plays demo files back with "demo_play" and
// judges them by two shared logs: capture_ holds the printed lines, drops_ the messages of the
// drops. RecordGame returns the live snapshot lines and leaves the parsed file in recorded_, from
// which Bytes and AppendRecord build copies that are shortened, damaged or renumbered. A playback
// counts as over once drops_ is no longer empty, since a normal end arrives as the drop "Demo
// completed". Both logs therefore have to be cleared between the recording and a playback, or the
// older entries would be taken for the new ones.
constexpr const char* kSnapshotLine = "Test game client snapshot ";

// The cgame module's snapshot lines by snapshot number.
std::map<int, std::string> SnapshotLines(const std::vector<std::string>& lines) {
  std::map<int, std::string> snapshots;
  for (const std::string& line : lines) {
    const std::size_t at = line.find(kSnapshotLine);
    if (at == std::string::npos) continue;
    const std::string text = line.substr(at);
    // stoi reads the digits right after the marker and stops at the first other character. The
    // stored text starts at the marker, so whatever a log puts in front of it cannot make equal
    // snapshots differ. A second line for the same number replaces the first.
    snapshots[std::stoi(text.substr(std::string(kSnapshotLine).size()))] = text;
  }
  return snapshots;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  // An ofstream creates the file but not its directories, and a test may write a demo before
  // anything has been recorded.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The length is a parameter of its own and not taken from the body, so that a test can write a
// header that disagrees with what follows it, such as a length of 100 before 10 bytes.
void AppendRecord(std::vector<uint8_t>& bytes, int32_t sequence, int32_t length,
                  const std::vector<uint8_t>& body) {
  uint8_t header[Demo::kRecordHeaderBytes];
  Demo::PutWord(header, sequence);
  Demo::PutWord(header + 4, length);
  bytes.insert(bytes.end(), header, header + sizeof(header));
  bytes.insert(bytes.end(), body.begin(), body.end());
}

// Joins up to the given number of records and writes no end words after them, so a playback of the
// result runs into the end of the file at a record boundary. A count above the demo's is cut to
// what it has.
std::vector<uint8_t> Bytes(const DemoTest::DemoFile& demo, std::size_t records, int32_t shift) {
  std::vector<uint8_t> bytes;
  for (std::size_t i = 0; i < records && i < demo.records.size(); ++i) {
    const DemoTest::Record& record = demo.records[i];
    // A shifted sequence may pass the largest int32_t, where plain signed addition would be
    // undefined behaviour, so the sum is left to WireAdd.
    AppendRecord(bytes, Client::WireAdd(record.sequence, shift), int32_t(record.body.size()),
                 record.body);
  }
  return bytes;
}

class DemoPlayback : public ClientTest::ClientFixture {
 protected:
  // Resetting here covers a timed test that a failed ASSERT leaves early; otherwise the setting
  // would carry over into the playbacks of later tests.
  ~DemoPlayback() override { Cvar_Reset("demo.timedemo"); }

  std::string DemoPath(const std::string& file) { return home_ + "/demos/" + file; }

  // A game on the listen server with the local player walking, recorded as "game", and the
  // cgame module's snapshot lines of it from the first recorded snapshot on.
  std::map<int, std::string> RecordGame() {
    StartMap();
    EXPECT_TRUE(FramesUntil([] { return cls.state == CA_ACTIVE; }));
    Execute("demo_record game");
    capture_.Clear();
    Execute("+forward");
    for (int i = 0; i < 60; ++i) Frame();
    Execute("-forward");
    Execute("demo_record_stop");
    // The lines are taken before the disconnect and the server's shutdown, so nothing logged by
    // those two steps gets into the result.
    std::map<int, std::string> live = SnapshotLines(capture_.Lines());
    recorded_ = DemoTest::ReadDemo(DemoPath("game.dm_86"));
    EXPECT_GE(recorded_.records.size(), 10u);
    live.erase(live.begin(), live.lower_bound(recorded_.records[1].sequence));
    Guarded([] { CL_Disconnect(true); });
    SV_Shutdown("recorded");
    return live;
  }

  // Plays the demo to its end; false when it never ends.
  bool Play(const std::string& name) {
    // The wait below ends as soon as drops_ holds something, so a drop left from an earlier
    // playback would end it at once.
    drops_.clear();
    capture_.Clear();
    Execute("demo_play " + name);
    const bool ended = FramesUntil([this] { return !drops_.empty(); }, 2000);
    // The server frame takes back the kill that "demo_play" asks for.
    Frame();
    return ended;
  }

  // The file as RecordGame read it back: record 0 is the gamestate, record 1 the first recorded
  // snapshot. Tests copy from it and leave it unchanged, so one recording serves several cases.
  DemoTest::DemoFile recorded_;
};

TEST_F(DemoPlayback, ARecordedGameReplaysItsSnapshotsAndSendsNothing) {
  const std::map<int, std::string> live = RecordGame();
  ASSERT_FALSE(live.empty());
  drops_.clear();
  capture_.Clear();
  Execute("demo_play game");
  EXPECT_TRUE(clc.demoplaying);
  // The state is checked before any further frame is run: the command itself has already read the
  // gamestate and brought the client to CA_PRIMED when it returns.
  EXPECT_EQ(cls.state, CA_PRIMED);
  const int32_t sent = clc.netchan.outgoingSequence;
  // The two checks sit inside the condition so that they run again and again during the playback.
  // A packet sent midway would raise outgoingSequence, and a look at the end alone could miss a
  // passing CA_CHALLENGING.
  ASSERT_TRUE(FramesUntil([&] {
    EXPECT_EQ(clc.netchan.outgoingSequence, sent);
    EXPECT_NE(cls.state, CA_CHALLENGING);
    return !drops_.empty();
  }));
  EXPECT_EQ(drops_, std::vector<std::string>{"Demo completed"});
  EXPECT_EQ(cls.state, CA_DISCONNECTED);
  EXPECT_FALSE(clc.demoplaying);
  EXPECT_FALSE(SV_Running());

  const std::map<int, std::string> replayed = SnapshotLines(capture_.Lines());
  ASSERT_FALSE(replayed.empty());
  EXPECT_EQ(replayed.begin()->first, recorded_.records[1].sequence);
  for (const auto& [number, line] : live) {
    // The game may have logged snapshots later than the last one the replay drew, so the
    // comparison stops there. A gap before that point still fails, because a missing number is
    // compared as an empty string.
    if (number > replayed.rbegin()->first) break;
    EXPECT_EQ(replayed.count(number) ? replayed.at(number) : "", line) << number;
  }
}

TEST_F(DemoPlayback, TheNamesTriedAndTheDropForNone) {
  RecordGame();
  const std::vector<uint8_t> valid = Bytes(recorded_, recorded_.records.size(), 0);
  // The empty file tells which one was opened. It ends at once without loading a level, while the
  // valid one loads it, and both drop with "Demo completed". So "old" with played false means that
  // the .dm_85 file was taken although a .dm_86 lies beside it, and "old.dm_86" shows that a full
  // name is used as given.
  WriteBytes(DemoPath("old.dm_85"), {});
  WriteBytes(DemoPath("old.dm_86"), valid);
  const struct {
    const char* name;
    bool played;  // the valid file was opened and its level loaded
    const char* drop;
  } cases[] = {
      {"game.dm_86", true, "Demo completed"},
      {"game", true, "Demo completed"},
      {"old", false, "Demo completed"},
      {"old.dm_86", true, "Demo completed"},
      {"missing", false, "couldn't open demos/missing.dm_86"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Play(c.name));
    EXPECT_EQ(drops_.front(), c.drop);
    EXPECT_EQ(VMTest::Logged(capture_, "Test game client loaded the level"), c.played);
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
  }
}

TEST_F(DemoPlayback, BrokenRecordsEndThePlaybackWithTheirMessages) {
  RecordGame();
  // Every case starts with the intact gamestate, so the playback gets going and meets the damage
  // in its second record.
  const std::vector<uint8_t> gamestate = Bytes(recorded_, 1, 0);
  const int32_t next = recorded_.records[1].sequence;
  const struct {
    const char* name;
    std::vector<uint8_t> tail;
    const char* notice;
    const char* drop;
  } cases[] = {
      {"cut-header", {1, 2, 3}, "", "Demo completed"},
      {"cut-body", {}, "Demo file was truncated.", "Demo completed"},
      {"minus-two", {}, "", "CL_ReadDemoMessage: bad demo message length -2"},
      {"oversize", {}, "", "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
      {"illegible", {}, "", "CL_ParseServerMessage: Illegible server message 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = gamestate;
    const std::string name = c.name;
    // Three bytes are fewer than the two words of a record header; this counts as the end of the
    // demo and brings no notice about truncation.
    if (name == "cut-header") bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    // The header promises 100 bytes and 10 follow, which ends the demo normally but with a notice.
    if (name == "cut-body") AppendRecord(bytes, next, 100, std::vector<uint8_t>(10, 0));
    if (name == "minus-two") AppendRecord(bytes, next, -2, {});
    // One byte above the limit. No body follows, so the expected message can come only from a
    // check of the length made before the body is read; otherwise the file would count as
    // truncated.
    if (name == "oversize") AppendRecord(bytes, next, Net::kMaxMessageLength + 1, {});
    if (name == "illegible") {
      ClientTest::OwnedMessage body;
      // A server message opens with a 32-bit acknowledgement, and the command byte comes after it.
      // Without this word the 9 would be read as part of the acknowledgement.
      MSG_WriteLong(&body.message, 0);
      MSG_WriteByte(&body.message, 9);
      AppendRecord(bytes, next, body.message.cursize,
                   {body.storage.begin(), body.storage.begin() + body.message.cursize});
    }
    WriteBytes(DemoPath(name + ".dm_86"), bytes);
    ASSERT_TRUE(Play(name + ".dm_86"));
    EXPECT_EQ(drops_.front(), c.drop);
    if (*c.notice != '\0') {
      EXPECT_TRUE(VMTest::Logged(capture_, c.notice));
    }
    EXPECT_EQ(cls.state, CA_DISCONNECTED);
    EXPECT_FALSE(clc.demoplaying);
  }
}

// Sequence words index the rings by their low bits: a demo whose numbers cross from negative to
// positive, or wrap past the largest 32-bit value, replays every snapshot as the original did.
TEST_F(DemoPlayback, NegativeAndWrappingSequencesReplayAlike) {
  RecordGame();
  ASSERT_TRUE(Play("game"));
  // The unshifted playback sets the count to reach. Counts are compared, not lines, because the
  // shifted snapshots are logged under other numbers.
  const std::size_t original = SnapshotLines(capture_.Lines()).size();
  const int32_t first = recorded_.records[0].sequence;
  // From -5 the numbers pass zero five steps on. From INT32_MAX - 40 a record numbered 40 above
  // the first has the largest value, and one 41 above it wraps to INT32_MIN.
  for (int32_t start : {-5, INT32_MAX - 40}) {
    SCOPED_TRACE(start);
    WriteBytes(DemoPath("shifted.dm_86"),
               Bytes(recorded_, recorded_.records.size(), Client::WireDelta(start, first)));
    ASSERT_TRUE(Play("shifted"));
    EXPECT_EQ(drops_, std::vector<std::string>{"Demo completed"});
    EXPECT_EQ(SnapshotLines(capture_.Lines()).size(), original);
  }
}

}  // namespace

namespace {

// Each drawn frame of a timed playback advances it 50 ms, however long the frame took: ten
// seconds of snapshots take two hundred frames.
TEST_F(DemoPlayback, ATimedPlaybackDrawsFiftyMillisecondsAFrame) {
  StartMap();
  ASSERT_TRUE(FramesUntil([] { return cls.state == CA_ACTIVE; }));
  Execute("demo_record timed");
  // Once demowaiting is false the first full snapshot has been written, so the server time read
  // next is that of record 1 and the span measured in the file starts there.
  ASSERT_TRUE(FramesUntil([] { return !clc.demowaiting; }));
  const int32_t start = cl.snap.serverTime;
  ASSERT_TRUE(FramesUntil([&] { return cl.snap.serverTime >= start + 10000; }));
  Execute("demo_record_stop");
  DemoTest::DemoFile demo = DemoTest::ReadDemo(DemoPath("timed.dm_86"));
  ASSERT_GE(demo.records.size(), 2u);
  const int32_t span =
      DemoTest::SnapshotTime(demo.records.back()) - DemoTest::SnapshotTime(demo.records[1]);
  // The frame count expected below rests on this span: 10000 ms at 50 ms a frame are 200 frames.
  // An exact match is needed, as another 50 ms would make it 201.
  ASSERT_EQ(span, 10000);

  Cvar::SetValue("demo.timedemo", "1");
  ASSERT_TRUE(Play("timed"));
  EXPECT_EQ(drops_, std::vector<std::string>{"Demo completed"});
  bool reported = false;
  for (const std::string& line : capture_.Lines()) {
    reported |= line.find("200 frames, ") != std::string::npos;
  }
  EXPECT_TRUE(reported);
}

}  // namespace

namespace {

TEST_F(DemoPlayback, ADemoNeedingPackagesTheClientLacksDrops) {
  ClientTest::ServerPacket packet(0);
  // In the info string sv_paks names a package that the client does not have. The file needs no
  // snapshot after this gamestate, since the drop comes while it is being handled.
  ClientTest::WriteGamestate(packet.Body(), 0, "\\sv_serverid\\1\\sv_paks\\nosuch_1.0_deadbeef.cvk",
                             0);
  const std::vector<uint8_t> datagram = packet.Datagram(5);
  std::vector<uint8_t> bytes;
  // A demo record holds the message without its netchan header; the sequence stands in the
  // record's own header instead. Both the length and the copied range leave those bytes out.
  AppendRecord(bytes, 5, int32_t(datagram.size()) - Net::kNetchanHeaderLength,
               {datagram.begin() + Net::kNetchanHeaderLength, datagram.end()});
  WriteBytes(DemoPath("needs.dm_86"), bytes);
  ASSERT_TRUE(Play("needs"));
  EXPECT_EQ(drops_.front(), "Client is missing paks needed by the demo");
  EXPECT_EQ(cls.state, CA_DISCONNECTED);
}

}  // namespace

namespace {

// "demo_video" names its file after the demo, or as given, and captures a frame of every frame
// drawn until the demo ends, which closes it.
TEST_F(DemoPlayback, DemoVideoCapturesThePlaybackUnderAFreeName) {
  RecordGame();
  capture_.Clear();
  Execute("demo_video");
  EXPECT_TRUE(
      VMTest::Logged(capture_, "The demo_video command can only be used when playing back demos"));
  // No demo is playing here either, yet the usage line is expected: the number of arguments is
  // checked before the playback is.
  Execute("demo_video a b");
  EXPECT_TRUE(VMTest::Logged(capture_, "usage: demo_video [filename]"));
  std::filesystem::create_directories(home_ + "/videos");
  // Takes the first automatic name, so the unnamed video has to move on to game-0001.avi.
  WriteBytes(home_ + "/videos/game-0000.avi", {});

  // The argument is appended directly to "demo_video", which is why " named" carries its own
  // leading space.
  const struct {
    const char* argument;
    const char* file;
  } cases[] = {{"", "videos/game-0001.avi"}, {" named", "videos/named.avi"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    drops_.clear();
    Execute("demo_play game");
    capture_.Clear();
    Execute(std::string("demo_video") + c.argument);
    EXPECT_TRUE(VMTest::Logged(capture_, std::string("Writing demo video to ") + c.file));
    EXPECT_TRUE(CL_VideoRecording());
    ClientTest::RendererCalls().clear();
    int frames = 0;
    ASSERT_TRUE(FramesUntil([&] {
      frames += cls.state == CA_ACTIVE;
      return !drops_.empty();
    }));
    EXPECT_FALSE(CL_VideoRecording());
    EXPECT_GT(std::filesystem::file_size(home_ + "/" + c.file), 0u);
    const long requests =
        std::count_if(ClientTest::RendererCalls().begin(), ClientTest::RendererCalls().end(),
                      [](const std::string& call) { return call.starts_with("TakeVideoFrame"); });
    // The count is taken from the client's state between frames, not from the drawing itself, so
    // one counted frame may have no request. With 80 frames counted, 79 or 80 requests pass.
    EXPECT_GE(requests, frames - 1);
    EXPECT_LE(requests, frames);
    // Play is not used in this loop, so the frame that takes back the kill asked for by
    // "demo_play" has to be run here before the next case starts.
    Frame();
  }
  Execute("demo_video_stop");
  EXPECT_FALSE(CL_VideoRecording());
}

}  // namespace

namespace {

TEST_F(DemoPlayback, PlayingDuringAGameOnTheListenServerStopsItFirst) {
  const std::map<int, std::string> live = RecordGame();
  StartMap();
  ASSERT_TRUE(FramesUntil([] { return cls.state == CA_ACTIVE; }));
  ASSERT_TRUE(Play("game"));
  EXPECT_EQ(drops_, std::vector<std::string>{"Demo completed"});
  EXPECT_FALSE(SV_Running());
  // A second game was running when the demo started. The first line logged afterwards must be the
  // first recorded snapshot, which shows that the replay's snapshots reach the module and not
  // those of the stopped game.
  EXPECT_EQ(SnapshotLines(capture_.Lines()).begin()->second, live.begin()->second);
}

}  // namespace

namespace {

TEST_F(DemoPlayback, CompletionOffersTheHomePathsDemosOfThisProtocol) {
  for (const char* file : {"alpha.dm_86", "beta.dm_86", "old.dm_85", "notes.txt"}) {
    WriteBytes(DemoPath(file), {});
  }
  // Completes argument 1 from an empty text, so the filter on the extension alone decides.
  // old.dm_85 is not offered, although "demo_play old" would open such a file.
  Cmd::CompletionResult result = Cmd::CompleteArgument(Cmd::Args({"demo_play", ""}), 1);
  std::vector<std::string> names;
  for (const auto& [name, description] : result) names.push_back(name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha.dm_86", "beta.dm_86"}));
}

}  // namespace
