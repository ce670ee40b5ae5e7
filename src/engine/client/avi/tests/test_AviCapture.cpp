// The AVI capture in a home path of the test's own, with frames the test makes: the header and
// its sizes once closed, the index, the roll-over past the size limit, refused opens, a write the
// file-size limit cuts short, and the client frame's capture step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "engine/client/avi/AviCapture.h"
#include "engine/client/avi/tests/AviReader.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/FrameState.h"
#include "engine/core/System.h"
#include "engine/core/tests/CaptureTarget.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/filesystem/tests/FsTestSupport.h"

namespace {

// Small and unequal, so that swapped sides show in the header: the image size field is 8 * 4 = 32
// for motion JPEG and 8 * 4 * 3 = 96 for raw. The test frames' own sizes are unrelated to it.
constexpr int kWidth = 8;
constexpr int kHeight = 4;

std::vector<uint8_t> Frame(int size, uint8_t fill) { return std::vector<uint8_t>(size, fill); }

// Gives each test a fresh home path and the same settings. The capture, the cvars, cls and re are
// global, so SetUp and TearDown have to undo what the test before left in them.
class AviCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"home", "lib", "paks"})
      std::filesystem::create_directories(root_ / dir);
    FS::Initialize(root_ / "home", root_ / "lib", {root_ / "paks"});
    Cvar_Get("cl_aviFrameRate", "25", 0);
    Cvar_Get("cl_aviMotionJpeg", "1", 0);
    com_timescale = Cvar_Get("timescale", "1", 0);
    // The cvars outlive a test, so these calls put back what an earlier one changed, such as the
    // rate of 30 or the timescale of 0.
    Cvar_Set("cl_aviFrameRate", "25");
    Cvar_Set("cl_aviMotionJpeg", "1");
    Cvar_Set("timescale", "1");
    cls.glconfig.vidWidth = kWidth;
    cls.glconfig.vidHeight = kHeight;
  }
  void TearDown() override {
    // Ends a capture that a failed assertion left open, while root_ still exists. After a test
    // that closed its own, this only returns false.
    CL_CloseAVI();
    CL_SetAVISizeLimitForTests(INT32_MAX);
    cls.state = CA_DISCONNECTED;
    re = {};
  }

  std::string Home(const std::string& name) const { return root_ / ("home/" + name); }
  static void Write(const std::vector<uint8_t>& frame) {
    CL_WriteAVIVideoFrame(frame.data(), int(frame.size()));
  }

  FsTest::TempDir root_;
  TestSupport::CaptureTarget capture_;
};

struct HeaderWord {
  int offset;
  uint32_t value;
};

// Packs the first character into the lowest byte, the order in which AviFile::U32 reads, so a tag
// can stand in the table as a number: "RIFF" is 0x46464952.
uint32_t Tag(const char* fourCC) {
  return uint32_t(uint8_t(fourCC[0])) | uint32_t(uint8_t(fourCC[1])) << 8 |
         uint32_t(uint8_t(fourCC[2])) << 16 | uint32_t(uint8_t(fourCC[3])) << 24;
}

class AviHeader : public AviCapture, public ::testing::WithParamInterface<bool> {};

TEST_P(AviHeader, HoldsTheStreamAndTheFinalCounts) {
  const bool motionJpeg = GetParam();
  Cvar_Set("cl_aviFrameRate", "30");
  Cvar_Set("cl_aviMotionJpeg", motionJpeg ? "1" : "0");
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/header.avi"));
  // An odd frame between two even ones: its pad byte moves the next chunk.
  const std::vector<std::vector<uint8_t>> frames = {Frame(10, 1), Frame(7, 2), Frame(4, 3)};
  for (const auto& frame : frames) Write(frame);
  ASSERT_TRUE(CL_CloseAVI());

  const AviTest::AviFile avi = AviTest::ReadAvi(Home("videos/header.avi"));
  ASSERT_GE(avi.bytes.size(), 224u);
  const uint32_t codec = motionJpeg ? Tag("MJPG") : 0;
  // The "movi" tag's 4 bytes, then for each frame an 8-byte chunk header and its data padded to an
  // even size, so 7 counts as 8: 4 + 18 + 16 + 12 = 50.
  const uint32_t moviSize = 4 + (10 + 8) + (8 + 8) + (4 + 8);
  // One entry for every 32-bit word of the 224-byte header. A chunk size counts from behind its
  // own field: the list at 12 runs from 20 to 212, which is 192, and the one at 88 from 96 to 212,
  // which is 116. The frame period is 1000000 / 30 cut to 33333, and the largest frame is 10
  // bytes, which gives 10 * 30 at offset 36.
  const std::vector<HeaderWord> table = {
      {0, Tag("RIFF")},
      {4, uint32_t(avi.bytes.size() - 8)},
      {8, Tag("AVI ")},
      {12, Tag("LIST")},
      {16, 192},
      {20, Tag("hdrl")},
      {24, Tag("avih")},
      {28, 56},
      {32, 33333},
      {36, 10 * 30},
      {40, 0},
      {44, 272},
      {48, 3},
      {52, 0},
      {56, 1},
      {60, 10},
      {64, kWidth},
      {68, kHeight},
      {72, 0},
      {76, 0},
      {80, 0},
      {84, 0},
      {88, Tag("LIST")},
      {92, 116},
      {96, Tag("strl")},
      {100, Tag("strh")},
      {104, 56},
      {108, Tag("vids")},
      {112, codec},
      {116, 0},
      {120, 0},
      {124, 0},
      {128, 1},
      {132, 30},
      {136, 0},
      {140, 3},
      {144, 10},
      {148, 0xFFFFFFFFu},
      {152, 0},
      {156, 0},
      {160, uint32_t(kWidth) | uint32_t(kHeight) << 16},
      {164, Tag("strf")},
      {168, 40},
      {172, 40},
      {176, kWidth},
      {180, kHeight},
      {184, 1 | 24 << 16},
      {188, codec},
      {192, uint32_t(motionJpeg ? kWidth * kHeight : kWidth * kHeight * 3)},
      {196, 0},
      {200, 0},
      {204, 0},
      {208, 0},
      {212, Tag("LIST")},
      {216, moviSize},
      {220, Tag("movi")},
  };
  for (const HeaderWord& word : table) {
    EXPECT_EQ(avi.U32(std::size_t(word.offset)), word.value) << "at offset " << word.offset;
  }

  // The index keeps the unpadded sizes and the offsets from the "movi" tag; the frames come back.
  ASSERT_EQ(avi.index.size(), 3u);
  // The tag is at 220 and the first chunk at 224, so the offsets are 4, 22 and 38. The third would
  // be 37 if the pad byte were not counted.
  const uint32_t offsets[] = {4, 4 + 18, 4 + 18 + 16};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(avi.index[i].tag, "00dc");
    EXPECT_EQ(avi.index[i].flags, 16u);
    EXPECT_EQ(avi.index[i].offset, offsets[i]);
    EXPECT_EQ(avi.index[i].size, frames[i].size());
    EXPECT_EQ(avi.frames[i], frames[i]);
  }
  EXPECT_EQ(avi.bytes[220 + offsets[1] + 8 + 7], 0) << "the odd frame's pad byte";
  // The header's 224 bytes already hold the "movi" tag that moviSize counts, hence the - 4. With 8
  // bytes for the "idx1" chunk header and 16 per entry, that is 224 + 46 + 8 + 48 = 326.
  EXPECT_EQ(avi.bytes.size(), 224 + moviSize - 4 + 8 + 3 * 16);
  EXPECT_FALSE(std::filesystem::exists(Home("videos/header.avi.index.dat")));
  EXPECT_TRUE(capture_.Contains("Wrote 3:0 frames to videos/header.avi"));
  EXPECT_FALSE(CL_VideoRecording());
}

INSTANTIATE_TEST_SUITE_P(Kinds, AviHeader, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& kind) {
                           return kind.param ? "MotionJpeg" : "Raw";
                         });

TEST_F(AviCapture, ACaptureWithoutFramesIsAValidEmptyFile) {
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/empty.avi"));
  EXPECT_TRUE(std::filesystem::exists(Home("videos/empty.avi.index.dat")));
  ASSERT_TRUE(CL_CloseAVI());
  const AviTest::AviFile avi = AviTest::ReadAvi(Home("videos/empty.avi"));
  // The 224-byte header and an "idx1" chunk header with no entries. The RIFF size leaves out its
  // own first 8 bytes, 232 - 8 = 224, and the movi size of 4 is its tag alone.
  ASSERT_EQ(avi.bytes.size(), 232u);
  EXPECT_EQ(avi.U32(4), 224u);
  EXPECT_EQ(avi.U32(216), 4u);
  EXPECT_EQ(avi.Tag(224), "idx1");
  EXPECT_EQ(avi.U32(228), 0u);
  EXPECT_EQ(avi.U32(48), 0u);
  EXPECT_TRUE(capture_.Contains("Wrote 0:0 frames to videos/empty.avi"));
  EXPECT_FALSE(CL_CloseAVI()) << "closed twice";
}

TEST_F(AviCapture, AFrameRateBelowOneIsRefused) {
  // "0.5" is the edge case: above zero, but still below 1. Each refusal must also leave no file
  // behind.
  for (const char* rate : {"0", "0.5", "-25"}) {
    SCOPED_TRACE(rate);
    Cvar_Set("cl_aviFrameRate", rate);
    EXPECT_FALSE(CL_OpenAVIForWriting("videos/slow.avi"));
    EXPECT_FALSE(CL_VideoRecording());
    EXPECT_FALSE(std::filesystem::exists(Home("videos/slow.avi")));
  }
  EXPECT_EQ(capture_.CountContaining("cl_aviFrameRate must be ≥ 1"), 3);
}

TEST_F(AviCapture, ASecondOpenLeavesTheFirstCaptureAlone) {
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/first.avi"));
  // The refusal must come before the second file is created, and the frame written afterwards must
  // still land in the first.
  EXPECT_FALSE(CL_OpenAVIForWriting("videos/second.avi"));
  EXPECT_FALSE(std::filesystem::exists(Home("videos/second.avi")));
  Write(Frame(6, 9));
  ASSERT_TRUE(CL_CloseAVI());
  EXPECT_EQ(AviTest::ReadAvi(Home("videos/first.avi")).frames.size(), 1u);
}

TEST_F(AviCapture, AnInvalidNameOpensNothing) {
  EXPECT_FALSE(CL_OpenAVIForWriting("../outside.avi"));
  EXPECT_FALSE(CL_VideoRecording());
  EXPECT_FALSE(std::filesystem::exists(root_ / "outside.avi"));
}

// The index and the next file of a roll-over use the name cut to 63 characters.
TEST_F(AviCapture, ALongNameIsCutForTheIndex) {
  // 7 + 60 + 4 = 71 characters, so the cut keeps "videos/" and 56 of the n's and loses the
  // extension. The AVI file itself keeps the full name; the index and the closing message use the
  // cut one.
  const std::string name = "videos/" + std::string(60, 'n') + ".avi";
  const std::string kept = name.substr(0, 63);
  ASSERT_TRUE(CL_OpenAVIForWriting(name));
  EXPECT_TRUE(std::filesystem::exists(Home(kept + ".index.dat")));
  ASSERT_TRUE(CL_CloseAVI());
  EXPECT_TRUE(std::filesystem::exists(Home(name)));
  EXPECT_FALSE(std::filesystem::exists(Home(kept + ".index.dat")));
  EXPECT_TRUE(capture_.Contains("frames to " + kept));
}

TEST_F(AviCapture, AFrameThatWouldPassTheLimitRollsOverToANewFile) {
  // Room for the header and one 50-byte frame with its index entry, not for two.
  CL_SetAVISizeLimitForTests(224 + 58 + 16 + 50);
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/roll.avi"));
  Write(Frame(50, 1));
  Write(Frame(50, 2));
  // The second write closed "roll.avi" and opened "roll.avi_" within the same call, so the caller
  // sees one capture that never stopped.
  EXPECT_TRUE(CL_VideoRecording());
  Write(Frame(50, 3));
  ASSERT_TRUE(CL_CloseAVI());

  const AviTest::AviFile first = AviTest::ReadAvi(Home("videos/roll.avi"));
  ASSERT_EQ(first.frames.size(), 1u);
  EXPECT_EQ(first.frames[0], Frame(50, 1));
  // A final RIFF size shows that the roll-over finished the first file as a normal close does; the
  // CL_CloseAVI above only reached the second.
  EXPECT_EQ(first.U32(4), first.bytes.size() - 8);
  // The frame at the switch is lost.
  const AviTest::AviFile next = AviTest::ReadAvi(Home("videos/roll.avi_"));
  ASSERT_EQ(next.frames.size(), 1u);
  EXPECT_EQ(next.frames[0], Frame(50, 3));
  EXPECT_TRUE(capture_.Contains("Wrote 1:0 frames to videos/roll.avi_"));
}

// In a child process, whose file-size limit cuts a write short (with SIGXFSZ ignored, the write
// fails with EFBIG instead of killing the process). Exit codes: 0 the drop, else which step failed.
int WriteUntilTheLimit() {
  constexpr rlim_t kLimit = 16384;
  rlimit limit{kLimit, kLimit};
  // Lowered only in the child: an unprivileged process cannot raise its hard limit again, and the
  // tests that follow would run under it.
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
  signal(SIGXFSZ, SIG_IGN);
  if (!CL_OpenAVIForWriting("videos/full.avi")) return 11;
  const std::vector<uint8_t> frame = Frame(1001, 7);
  try {
    // A chunk takes 8 + 1001 + 1 pad byte = 1010 bytes, so 100 frames come to 101000, well past
    // the limit of 16384. The close is inside the try too, since buffered bytes may fail only
    // there.
    for (int i = 0; i < 100; ++i) CL_WriteAVIVideoFrame(frame.data(), int(frame.size()));
    CL_CloseAVI();
  } catch (const Sys::DropErr& drop) {
    if (drop.message() != "Failed to write avi file" || !drop.is_error()) return 12;
    // Nothing is left to close, so the drop's disconnect cannot fail again.
    if (CL_VideoRecording() || CL_CloseAVI()) return 13;
    return 0;
  }
  return 14;
}

TEST_F(AviCapture, AShortWriteIsADrop) {
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  // _exit keeps the child from returning into the test runner and skips the fixture's destructors,
  // so the temporary directory is still there for the parent's checks.
  if (child == 0) _exit(WriteUntilTheLimit());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False if a signal ended the child, in which case there is no exit code to read.
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_LE(std::filesystem::file_size(Home("videos/full.avi")), 16384u);
  // The failed write must remove the index as well, although the capture never reached a normal
  // close.
  EXPECT_FALSE(std::filesystem::exists(Home("videos/full.avi.index.dat")));
}

// What the renderer was asked for by the capture step.
struct VideoFrameRequest {
  int width, height;
  bool motionJpeg;
};
// Filled by RecordRequest, a plain function that cannot reach the fixture. It is cleared before
// each step, so its size counts that step's requests alone.
std::vector<VideoFrameRequest> requests;

void RecordRequest(int width, int height, uint8_t* capture, uint8_t* encode, bool motionJpeg) {
  EXPECT_NE(capture, nullptr);
  EXPECT_NE(encode, nullptr);
  requests.push_back({width, height, motionJpeg});
}

// The rate and timescale are text because they are set through cvars; frame says whether the step
// must ask the renderer for one.
struct StepCase {
  const char* rate;
  const char* timescale;
  connstate_t state;
  int msec;
  int expectedMsec;
  bool frame;
};

TEST_F(AviCapture, TheCaptureStepFixesTheFrameLength) {
  // A captured frame lasts 1000 / rate * timescale milliseconds, rounded up and at least 1,
  // whatever msec was: 30 fps gives 33.3 and so 34, 60 fps at 0.01 gives 0.17 and so 1, and
  // timescale 0 also gives 1. The last three cases keep msec and ask for nothing: a frame of no
  // length, a state other than CA_ACTIVE, and a rate below 1.
  const StepCase cases[] = {
      {"25", "1", CA_ACTIVE, 16, 40, true},   {"30", "1", CA_ACTIVE, 7, 34, true},
      {"25", "2", CA_ACTIVE, 16, 80, true},   {"25", "0.5", CA_ACTIVE, 16, 20, true},
      {"60", "0.01", CA_ACTIVE, 16, 1, true}, {"25", "0", CA_ACTIVE, 16, 1, true},
      {"25", "1", CA_ACTIVE, 0, 0, false},    {"25", "1", CA_PRIMED, 16, 16, false},
      {"0", "1", CA_ACTIVE, 16, 16, false},
  };
  re.TakeVideoFrame = RecordRequest;
  Cvar_Set("cl_aviMotionJpeg", "0");
  // Opened once, before the loop, because an open at the last case's rate of 0 would be refused.
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/step.avi"));
  for (const StepCase& c : cases) {
    SCOPED_TRACE(std::string(c.rate) + " fps, timescale " + c.timescale + ", state " +
                 std::to_string(c.state) + ", " + std::to_string(c.msec) + " ms");
    requests.clear();
    Cvar_Set("cl_aviFrameRate", c.rate);
    Cvar_Set("timescale", c.timescale);
    cls.state = c.state;
    EXPECT_EQ(CL_CaptureVideoFrame(c.msec), c.expectedMsec);
    // Has to stop the test on a mismatch, as requests[0] is read next.
    ASSERT_EQ(requests.size(), c.frame ? 1u : 0u);
    if (c.frame) {
      EXPECT_EQ(requests[0].width, kWidth);
      EXPECT_EQ(requests[0].height, kHeight);
      EXPECT_FALSE(requests[0].motionJpeg);
    }
  }
  // Without a capture the frame keeps its length.
  ASSERT_TRUE(CL_CloseAVI());
  requests.clear();
  // The last case left the rate at 0, which alone would keep the length. With a valid rate and
  // CA_ACTIVE, only the closed capture can explain the unchanged 16.
  Cvar_Set("cl_aviFrameRate", "25");
  Cvar_Set("timescale", "1");
  cls.state = CA_ACTIVE;
  EXPECT_EQ(CL_CaptureVideoFrame(16), 16);
  EXPECT_TRUE(requests.empty());
}

}  // namespace
