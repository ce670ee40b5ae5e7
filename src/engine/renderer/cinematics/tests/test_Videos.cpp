// The video list over videos in a package: names, the limit, the setting, timing with a back-end
// time the test sets, looping, pausing and every way a file stops its video.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/cinematics/Videos.h"
#include "engine/renderer/cinematics/tests/RoqWriter.h"
#include "engine/renderer/state/BackEndState.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

using RoqTest::Cell;
using RoqTest::Chunk;
using RoqTest::Codebook;
using RoqTest::FrameWriter;
using RoqTest::Header;
using RoqTest::Info;

// These must match the cells in Movie, because Colour works out the expected pixels from here.
constexpr uint8_t kLumas[] = {40, 100, 160, 220};

// A 16×16 video whose frame k is one flat colour, kLumas[k % 4], followed by the given tail.
std::string Movie(int frames, const std::string& tail = "", uint16_t rate = 30) {
  std::string bytes = Header(rate) + Info(16, 16);
  std::initializer_list<Cell> cells = {{{40, 40, 40, 40}, 128, 128},
                                       {{100, 100, 100, 100}, 128, 128},
                                       {{160, 160, 160, 160}, 128, 128},
                                       {{220, 220, 220, 220}, 128, 128}};
  bytes += Codebook(cells, {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  // Block k is four copies of cell k, and code 2 redraws all four quadrants, so no frame depends
  // on an earlier one. The decoder counts from 1: after frame k its frameNum is k + 1.
  for (int k = 0; k < frames; ++k) bytes += FrameWriter().Codes(4, 2, {uint8_t(k % 4)}).Chunk();
  return bytes + tail;
}

uint32_t Colour(int frame) { return R_YUVToRGBA(kLumas[frame % 4], 128, 128); }

uint32_t Shown(unsigned index) {
  // One pixel stands for the frame because these frames are flat. The record needs its buffers
  // allocated, so an info chunk must have been handled first.
  const uint8_t* p = R_VideoRecord(index).currentFrame.data();
  return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

// The video list, the settings and the back-end time are global, so this fixture resets them
// around each test. Tests drive playback by opening a video and then calling UpdateAt with chosen
// times in milliseconds.
class Videos : public FsTest::FilesystemTest {
 protected:
  void SetUp() override {
    FilesystemTest::SetUp();
    // The tests look for messages such as "successfully opened video", which need the debug level.
    Cvar::SetValue("logs.level.renderer.video", "debug");
    backEnd.refdef.time = 0;
  }
  void TearDown() override {
    // The list is emptied while the filesystem of the base class is still up, and the settings
    // return to the values the other tests count on.
    R_ForgetVideos();
    r_video_enabled.Set(true);
    r_video_maxFrameSkip.Set(30);
    Cvar::SetValue("logs.level.renderer.video", "warning");
    FilesystemTest::TearDown();
  }

  void Install(const std::vector<std::pair<std::string, std::string>>& files) {
    const std::string dir = HomePak("videos_1.0.cvkdir/");
    for (const auto& [name, bytes] : files) FsTest::WriteFile(dir + name, bytes);
    // The package directory has to be written before the refresh finds it, and found before it can
    // be loaded.
    FS::RefreshPaks();
    std::error_code err;
    Load("videos", err);
    ASSERT_FALSE(err) << err.message();
  }

  bool UpdateAt(int time, int index) {
    // The time stays set after the call. A test that opens another video later must first set it
    // back, because opening takes its start time from the same clock.
    backEnd.refdef.time = time;
    return R_UpdateVideo(unsigned(index));
  }
};

TEST_F(Videos, NamesGainTheFolderAndEndingAndMatchWithoutCase) {
  struct Case {
    const char* name;
    const char* path;
  };
  // The folder is added when the name has no slash of either kind, and the ending when there is
  // none in any case. So "maps\intro" gains just the ending and "credits.Roq" just the folder.
  for (const Case& c : std::vector<Case>{{"intro", "video/intro.roq"},
                                         {"video/outro.ROQ", "video/outro.ROQ"},
                                         {"maps\\intro", "maps\\intro.roq"},
                                         {"credits.Roq", "video/credits.Roq"}}) {
    SCOPED_TRACE(c.name);
    int index = R_OpenVideo(c.name);
    ASSERT_GE(index, 0);
    // None of these files exist, yet each name gets a record, so a missing file is still found by
    // name later.
    EXPECT_EQ(R_VideoRecord(unsigned(index)).name, c.path);
  }
  EXPECT_EQ(R_OpenVideo("VIDEO/INTRO.roq"), 0);
  EXPECT_EQ(R_OpenVideo("video/intro.roq"), 0);
  EXPECT_EQ(R_OpenVideo("Intro"), 0);
  // The three lookups above returned the first record and added none.
  EXPECT_EQ(R_VideoCount(), 4);
}

TEST_F(Videos, TheListHoldsThirtyTwoRecordsThatNeverMove) {
  ASSERT_EQ(R_OpenVideo("v0"), 0);
  const RoqVideo* first = &R_VideoRecord(0);
  for (int i = 1; i < kMaxVideos; ++i) EXPECT_EQ(R_OpenVideo(("v" + std::to_string(i)).c_str()), i);
  // Filling the list must not move earlier records, since callers keep references to them.
  EXPECT_EQ(&R_VideoRecord(0), first);
  capture_.Clear();
  EXPECT_EQ(R_OpenVideo("v32"), -1);
  EXPECT_TRUE(capture_.Contains("exceeded limit of 32 videos in level"));
  EXPECT_EQ(R_VideoCount(), kMaxVideos);
  // A full list refuses new names but still finds those it holds.
  EXPECT_EQ(R_OpenVideo("V5"), 5);
  EXPECT_EQ(R_OpenVideo("v31"), 31);
  // Index 32 is one past the last record and is refused, not read.
  EXPECT_FALSE(R_UpdateVideo(unsigned(kMaxVideos)));

  // A renderer restart empties the list; the records are filled again in place.
  R_ForgetVideos();
  EXPECT_EQ(R_VideoCount(), 0);
  EXPECT_FALSE(R_UpdateVideo(0));
  EXPECT_EQ(R_OpenVideo("v31"), 0);
  EXPECT_EQ(&R_VideoRecord(0), first);
  EXPECT_EQ(R_VideoRecord(0).name, "video/v31.roq");
}

TEST_F(Videos, OpeningAFileThatCannotPlayStopsItsVideo) {
  Install({{"video/short.roq", std::string("\x84\x10\xff", 3)},
           {"video/other.roq", Chunk(0x1001, 0, "abcd")},
           {"video/slow.roq", Movie(2, "", 15)},
           {"video/still.roq", Movie(2, "", 0)}});
  struct Case {
    const char* name;
    std::string message;
    bool plays;
  };
  // A rate of 15 is reported but the video still plays. The three bytes of "short" end inside the
  // file header, while "other" is long enough but starts with a chunk that is not the header.
  for (const Case& c : std::vector<Case>{
           {"missing", "couldn't open video video/missing.roq: ", false},
           {"short", "couldn't load video video/short.roq: file truncated", false},
           {"other", "couldn't load video video/other.roq: file format appears not to be ROQ",
            false},
           {"slow", "video/slow.roq: FPS must be 30", true},
           {"still", "successfully opened video video/still.roq", true}}) {
    SCOPED_TRACE(c.name);
    capture_.Clear();
    int index = R_OpenVideo(c.name);
    EXPECT_TRUE(capture_.Contains(c.message));
    EXPECT_EQ(capture_.Contains("stopping video"), !c.plays);
    // State 1 is playing and 0 is stopped. A failed open still returns a usable index whose
    // updates return false.
    EXPECT_EQ(R_VideoRecord(unsigned(index)).state, c.plays ? 1 : 0);
    EXPECT_EQ(UpdateAt(0, index), c.plays);
  }
  // The log was last cleared for "still", so this checks that a rate of 0 brings no warning.
  EXPECT_FALSE(capture_.Contains("FPS must be 30"));
}

TEST_F(Videos, TheSettingStopsPlayingAtOpenForGoodAndLaterForAWhile) {
  Install({{"video/a.roq", Movie(4)}, {"video/b.roq", Movie(4)}});
  r_video_enabled.Set(false);
  int unread = R_OpenVideo("a");
  // With the setting off, the file is not even read. Switching it back on or opening the name
  // again finds the same stopped record.
  EXPECT_TRUE(R_VideoRecord(unsigned(unread)).fileData.empty());
  r_video_enabled.Set(true);
  EXPECT_FALSE(UpdateAt(100, unread));
  EXPECT_EQ(R_OpenVideo("a"), unread);
  EXPECT_FALSE(UpdateAt(100, unread));

  // The updates above left the clock at 100, and the second video must start at 0.
  backEnd.refdef.time = 0;
  int playing = R_OpenVideo("b");
  EXPECT_TRUE(UpdateAt(0, playing));
  EXPECT_EQ(R_VideoRecord(unsigned(playing)).frameNum, 1);
  r_video_enabled.Set(false);
  // At 70 ms frame 2 is due, 70 * 0.03 = 2.1, but with the setting off nothing is decoded. The
  // record stays in the playing state, so the same time gives frame 2 once the setting is back.
  EXPECT_FALSE(UpdateAt(70, playing));
  EXPECT_EQ(R_VideoRecord(unsigned(playing)).frameNum, 1);
  r_video_enabled.Set(true);
  EXPECT_TRUE(UpdateAt(70, playing));
  EXPECT_EQ(R_VideoRecord(unsigned(playing)).frameNum, 2);
}

TEST_F(Videos, FramesFollowThirtyFramesASecondFromTheOpen) {
  Install({{"video/clock.roq", Movie(12)}});
  backEnd.refdef.time = 1000;
  int index = R_OpenVideo("clock");
  struct Step {
    int time;
    int frameNum;
  };
  // Frame n is due after n / 0.03 ms; the first call always shows frame 1.
  for (const Step& s : std::vector<Step>{
           {1000, 1}, {1066, 1}, {1067, 2}, {1100, 3}, {1100, 3}, {1250, 7}, {1334, 10}}) {
    SCOPED_TRACE(s.time);
    EXPECT_TRUE(UpdateAt(s.time, index));
    const RoqVideo& video = R_VideoRecord(unsigned(index));
    EXPECT_EQ(video.frameNum, s.frameNum);
    EXPECT_TRUE(video.frameDirty);
    EXPECT_EQ(Shown(unsigned(index)), Colour(s.frameNum - 1));
  }
}

TEST_F(Videos, AVideoLeftUndrawnResumesWhereItStopped) {
  Install({{"video/late.roq", Movie(12)}});
  int index = R_OpenVideo("late");
  capture_.Clear();
  // Opened at 0, the video would be 300 frames behind, far over the limit of 30. It shows its
  // first frame and counts from now instead.
  EXPECT_TRUE(UpdateAt(10000, index));
  EXPECT_TRUE(capture_.Contains("unpaused video video/late.roq"));
  EXPECT_EQ(R_VideoRecord(unsigned(index)).frameNum, 1);
  EXPECT_EQ(R_VideoRecord(unsigned(index)).startTime, 10000);

  // Within the frame skip it catches up; past it, exactly one frame and a new schedule.
  EXPECT_TRUE(UpdateAt(10000 + 200, index));
  // 200 ms after the new start, frame 6 is due; five frames behind is within the limit, so all are
  // decoded in one call.
  EXPECT_EQ(R_VideoRecord(unsigned(index)).frameNum, 6);
  r_video_maxFrameSkip.Set(2);
  capture_.Clear();
  EXPECT_TRUE(UpdateAt(10000 + 400, index));
  EXPECT_TRUE(capture_.Contains("unpaused video"));
  EXPECT_EQ(R_VideoRecord(unsigned(index)).frameNum, 7);
  // Frame 12 is due and 6 was shown, which is over the limit of 2. One frame is decoded and the
  // start is set so that frame 7 is due now: 7 / 0.03 is 233 ms. At 10434 that makes 267 ms, or
  // 8.01, so frame 8.
  EXPECT_EQ(R_VideoRecord(unsigned(index)).startTime, 10400 - 233);
  EXPECT_TRUE(UpdateAt(10400 + 34, index));
  EXPECT_EQ(R_VideoRecord(unsigned(index)).frameNum, 8);
  // A clock that jumps to either end of its range is a pause too.
  for (int time : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    // The two jumps show frames 9 and 10 of 12, so no restart gets in the way. The step from the
    // largest to the smallest int does not itself fit an int.
    int before = R_VideoRecord(unsigned(index)).frameNum;
    EXPECT_TRUE(UpdateAt(time, index));
    EXPECT_EQ(R_VideoRecord(unsigned(index)).frameNum, before + 1);
  }
}

TEST_F(Videos, TheEndRestartsWithBothFramesBlack) {
  Install({{"video/loop.roq", Movie(3)}, {"video/tail.roq", Movie(3, Chunk(0x1020, 0, "pcm"))}});
  int loop = R_OpenVideo("loop");
  EXPECT_TRUE(UpdateAt(0, loop));
  EXPECT_TRUE(UpdateAt(67, loop));
  EXPECT_EQ(Shown(unsigned(loop)), Colour(1));
  capture_.Clear();
  // The last frame ends the data: it is decoded and never shown.
  EXPECT_TRUE(UpdateAt(100, loop));
  EXPECT_TRUE(capture_.Contains("restarting video video/loop.roq"));
  // This is a reference to the record, so the checks after the next update see its new state.
  const RoqVideo& video = R_VideoRecord(unsigned(loop));
  // The count goes back to -1, below the 0 that an info chunk sets, so the info chunk is accepted
  // again. The buffers keep their size and are zeroed.
  EXPECT_EQ(video.frameNum, -1);
  EXPECT_FALSE(video.frameDirty);
  EXPECT_EQ(video.startTime, 100);
  EXPECT_EQ(video.width, 16);
  EXPECT_EQ(video.currentFrame, std::vector<uint8_t>(16 * 16 * 4, 0));
  EXPECT_EQ(video.nextFrame, std::vector<uint8_t>(16 * 16 * 4, 0));
  // The next pass begins again at the first frame, its info chunk accepted.
  EXPECT_TRUE(UpdateAt(100, loop));
  EXPECT_EQ(video.frameNum, 1);
  EXPECT_EQ(Shown(unsigned(loop)), Colour(0));

  // With a chunk after it, the last frame is shown until a further frame is wanted.
  backEnd.refdef.time = 1000;
  int tail = R_OpenVideo("tail");
  // The && keeps the two updates in order; at 1100 the third frame is due and the sound chunk
  // behind it is not yet read.
  EXPECT_TRUE(UpdateAt(1000, tail) && UpdateAt(1100, tail));
  EXPECT_EQ(R_VideoRecord(unsigned(tail)).frameNum, 3);
  EXPECT_EQ(Shown(unsigned(tail)), Colour(2));
  capture_.Clear();
  // 134 ms wants frame 4. The search for it meets the sound chunk, reports it, reaches the end and
  // restarts.
  EXPECT_TRUE(UpdateAt(1134, tail));
  EXPECT_TRUE(capture_.Contains("sound not allowed in in-game video"));
  EXPECT_EQ(R_VideoRecord(unsigned(tail)).frameNum, -1);
}

TEST_F(Videos, CodeZeroShowsBlackInTheSecondFrameOfEveryPass) {
  std::string skip = FrameWriter().Codes(4, 0).Chunk();
  std::string bytes = Movie(1) + skip + skip + Chunk(0x1020, 0, "pcm");
  Install({{"video/skip.roq", bytes}});
  int index = R_OpenVideo("skip");
  struct Step {
    int time;
    uint32_t shown;
  };
  // The second frame is drawn into the buffer that the first did not touch, so it is black; the
  // third returns to the first one's buffer. Both buffers are cleared at the restart, which keeps
  // the second pass the same as the first. The pass starts anew at 134, so 201 and 234 are 67 and
  // 100 ms into it.
  for (const Step& s : std::vector<Step>{{0, Colour(0)},
                                         {67, 0},
                                         {100, Colour(0)},
                                         {134, 0},  // the end: restarted, both frames black
                                         {134, Colour(0)},
                                         {201, 0},
                                         {234, Colour(0)}}) {
    SCOPED_TRACE(s.time);
    EXPECT_TRUE(UpdateAt(s.time, index));
    EXPECT_EQ(Shown(unsigned(index)), s.shown);
  }
}

TEST_F(Videos, APlaybackErrorStopsTheVideoForGood) {
  // Motion 0x00 adds 544 bytes. The top-left block still fits, ending at byte 1024, but the last
  // row of the top-right one would end at 1056.
  std::string badFrame = FrameWriter().Codes(4, 1, {0x00}).Chunk();
  Install({{"video/empty.roq", Header() + Info(16, 16)},
           {"video/single.roq", Movie(1)},
           {"video/unknown.roq", Movie(1, Chunk(0x7777, 0, "?"))},
           {"video/cut.roq", Movie(1, FrameWriter().Codes(2, 2, {0}).Chunk().substr(0, 11))},
           {"video/short.roq", Movie(1, FrameWriter().Codes(3, 0).Code(2).Chunk())},
           {"video/moved.roq", Movie(1, badFrame)},
           {"video/twice.roq", Movie(1, Info(16, 16))}});
  struct Case {
    const char* name;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"empty", "video video/empty.roq has no frames"},
           {"unknown",
            "error during ROQ video playback of video/unknown.roq: unknown roq_id command"},
           {"cut", "error during ROQ video playback of video/cut.roq: file truncated"},
           {"short", "error during ROQ video playback of video/short.roq: chunk data truncated"},
           {"moved", "error during ROQ video playback of video/moved.roq: checked_memcpy out of"},
           {"twice", "of video/twice.roq: ROQ_QUAD_INFO may not appear twice"}}) {
    SCOPED_TRACE(c.name);
    capture_.Clear();
    backEnd.refdef.time = 0;
    int index = R_OpenVideo(c.name);
    // "empty" fails on the first call. The others have more data after their good frame, so they
    // show it at 0 and fail at 67, when frame 2 is due. The condition accepts either.
    EXPECT_FALSE(UpdateAt(0, index) && UpdateAt(67, index));
    EXPECT_TRUE(capture_.Contains(c.message));
    EXPECT_TRUE(capture_.Contains("stopping video"));
    EXPECT_EQ(R_VideoRecord(unsigned(index)).state, 0);
    // An error releases the file's data, and neither a later time nor opening the name again
    // brings the video back.
    EXPECT_TRUE(R_VideoRecord(unsigned(index)).fileData.empty());
    EXPECT_FALSE(UpdateAt(10000, index));
    EXPECT_EQ(R_OpenVideo(c.name), index);
  }
  // A one-frame video restarts before its frame is shown, and stays black.
  backEnd.refdef.time = 0;
  int single = R_OpenVideo("single");
  // Each update decodes the single frame, reaches the end of the data and clears both buffers, so
  // it returns true with nothing to show.
  for (int time : {0, 34, 68, 500}) {
    EXPECT_TRUE(UpdateAt(time, single));
    EXPECT_EQ(Shown(unsigned(single)), 0u);
  }
}

}  // namespace
