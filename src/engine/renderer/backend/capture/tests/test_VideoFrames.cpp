// Video frames for the client's capture, raw and motion JPEG, on the main thread and on the render
// thread, read back from the AVI file the capture writes; the client frame's capture step, with
// ffmpeg's probe reading what it recorded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/client/avi/AviCapture.h"
#include "engine/client/avi/tests/AviReader.h"
#include "engine/client/state/ClientState.h"
#include "engine/core/CvarRegistry.h"
#include "engine/core/System.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/backend/capture/tests/CaptureTest.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/commands/VideoFrames.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/tests/VideoProbe.h"

namespace {

using TestSupport::RgbImage;

constexpr const char* kVideo = "videos/frames.avi";

int RawRow(int width) { return (width * 3 + 3) / 4 * 4; }

class VideoFrames : public CaptureTest::Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    R_SetVideoHooks({CL_VideoRecording, CL_WriteAVIVideoFrame});
    Cvar_Get("cl_aviFrameRate", "25", 0);
    Cvar_Get("cl_aviMotionJpeg", "1", 0);
    cls.glconfig.vidWidth = glConfig.vidWidth;
    cls.glconfig.vidHeight = glConfig.vidHeight;
    OpenCapture();
  }
  void TearDown() override {
    CL_CloseAVI();
    R_SetVideoHooks({});
    re = {};
    cls.state = CA_DISCONNECTED;
    Fixture::TearDown();
  }

  void OpenCapture() { ASSERT_TRUE(CL_OpenAVIForWriting(kVideo)); }
  // The frames of the capture, which this closes.
  std::vector<std::vector<std::uint8_t>> Frames() {
    CL_CloseAVI();
    return AviTest::ReadAvi(Home(kVideo)).frames;
  }

  // Buffers as large as the export table asks for: the capture's rows at any pack alignment.
  void QueueFrame(int width, int height, bool motionJpeg) {
    capture_.assign(std::size_t((width * 3 + 7) / 8 * 8) * std::size_t(height) + 7, 0xee);
    encode_.assign(std::size_t(RawRow(width)) * std::size_t(height), 0xee);
    GetRefAPI()->TakeVideoFrame(width, height, capture_.data(), encode_.data(), motionJpeg);
  }
  void TakeFrame(int width, int height, bool motionJpeg) {
    QueueFrame(width, height, motionJpeg);
    Frame();
  }

  // A raw frame as a picture: B, G, R rows from the bottom.
  static RgbImage FromRaw(const std::vector<std::uint8_t>& frame, int width, int height) {
    RgbImage image(width, height);
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = frame.data() + std::size_t(RawRow(width)) * (height - 1 - y);
      for (int x = 0; x < width; ++x) {
        image.At(x, y)[0] = row[x * 3 + 2];
        image.At(x, y)[1] = row[x * 3 + 1];
        image.At(x, y)[2] = row[x * 3];
      }
    }
    return image;
  }

  std::vector<std::uint8_t> capture_;
  std::vector<std::uint8_t> encode_;
};

TEST_P(VideoFrames, ARawFrameThreePixelsWideHasPaddedRows) {
  Paint();
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  TakeFrame(3, 2, false);
  const auto frames = Frames();
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<std::uint8_t>& frame = frames[0];
  ASSERT_EQ(frame.size(), 24u);
  const std::vector<std::uint8_t> row = {0x99, 0x66, 0x33, 0x99, 0x66, 0x33,
                                         0x99, 0x66, 0x33, 0,    0,    0};
  EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 12), row);
  EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 12, frame.end()), row);
}

TEST_P(VideoFrames, RawAndMotionJpegFramesHoldTheWindow) {
  // One pixel narrower than the window, so that the GL pads the rows it reads back.
  const int width = glConfig.vidWidth - 1;
  const int height = glConfig.vidHeight;
  RgbImage expected(width, height, CaptureTest::kBackground);
  expected.Fill(0, 0, CaptureTest::kCornerWidth, CaptureTest::kCornerHeight, CaptureTest::kCorner);
  // The pack alignment is whatever the GL has: each one gives the same frames.
  for (int alignment : {1, 8}) {
    SCOPED_TRACE(alignment);
    if (!CL_VideoRecording()) OpenCapture();
    Paint();
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    TakeFrame(width, height, false);
    TakeFrame(width, height, true);
    const auto frames = Frames();
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_EQ(frames[0].size(), std::size_t(RawRow(width)) * std::size_t(height));
    EXPECT_TRUE(TestSupport::ImagesMatch(FromRaw(frames[0], width, height), expected, {0, 0},
                                         home_.Path(), "raw"));
    const std::string jpeg(frames[1].begin(), frames[1].end());
    DecodedImage decoded = DecodeJPG("frame.jpg", jpeg);
    ASSERT_NE(decoded.pixels, nullptr);
    EXPECT_TRUE(TestSupport::ImagesMatch(
        TestSupport::FromRGBA(decoded.pixels.get(), decoded.width, decoded.height), expected,
        {8, 0.02}, home_.Path(), "mjpeg"));
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

TEST_P(VideoFrames, NothingReachesTheClientWithoutACapture) {
  Paint();
  CL_CloseAVI();
  TakeFrame(3, 2, false);
  EXPECT_TRUE(AviTest::ReadAvi(Home(kVideo)).frames.empty());
  // The buffers are left alone too.
  EXPECT_EQ(encode_, std::vector<std::uint8_t>(encode_.size(), 0xee));
}

// The render thread's frame waits for the main thread's next list; a capture that ended by then
// takes nothing more.
TEST_P(VideoFrames, ACaptureClosedBeforeTheHandOverTakesNoFrame) {
  Paint();
  QueueFrame(3, 2, false);
  R_IssueRenderCommands(false);
  CL_CloseAVI();
  R_SyncRenderThread();
  EXPECT_EQ(AviTest::ReadAvi(Home(kVideo)).frames.size(), GetParam() ? 0u : 1u);
}

TEST_P(VideoFrames, AMotionJpegLargerThanARawFrameIsSkipped) {
  // Even noise at quality 90 fits the raw size of a window, but a JPEG's headers alone outgrow
  // the raw size of a tiny frame.
  PaintImage(CaptureTest::Noise(glConfig.vidWidth, glConfig.vidHeight));
  TakeFrame(4, 4, true);
  EXPECT_TRUE(capture.Contains("Video frame skipped"));
  // The next frame that fits goes on.
  TakeFrame(glConfig.vidWidth, glConfig.vidHeight, true);
  EXPECT_EQ(Frames().size(), 1u);
}

// The frame is written by the main thread, whichever thread read it back: a write that fails
// drops there, and the renderer goes on.
TEST_P(VideoFrames, AFailedWriteDropsOnTheMainThread) {
  CL_CloseAVI();
  std::filesystem::create_directories(Home("videos"));
  std::filesystem::create_symlink("/dev/full", Home("videos/full.avi"));
  ASSERT_TRUE(CL_OpenAVIForWriting("videos/full.avi"));
  Paint();
  // More than stdio buffers: the write reaches the device at once.
  QueueFrame(glConfig.vidWidth, glConfig.vidHeight, false);
  std::string dropped;
  try {
    Frame();
  } catch (const Sys::DropErr& drop) {
    dropped = drop.message();
  }
  EXPECT_EQ(dropped, "Failed to write avi file");
  EXPECT_FALSE(CL_VideoRecording());
  EXPECT_FALSE(std::filesystem::exists(Home("videos/full.avi.index.dat")));
  OpenCapture();
  Paint();
  TakeFrame(3, 2, false);
  EXPECT_EQ(Frames().size(), 1u);
}

TEST_P(VideoFrames, NothingIsQueuedBeforeTheRendererIsRegistered) {
  rendererGlobals.registered = false;
  std::uint8_t buffer[64];
  GetRefAPI()->TakeVideoFrame(1, 1, buffer, buffer, false);
  rendererGlobals.registered = true;
  EXPECT_EQ(R_CurrentFrameData().commands.used, 0);
}

INSTANTIATE_TEST_SUITE_P(Threads, VideoFrames, ::testing::Bool(), CaptureTest::ThreadName);

// The client frame's capture step on the renderer: one frame per client frame, of the length the
// rate fixes, in a file that ffmpeg reads as the stream the header describes.
class CaptureStep : public VideoFrames {
 protected:
  void Record(bool motionJpeg, int frames) {
    CL_CloseAVI();
    Cvar_Set("cl_aviFrameRate", "20");
    Cvar_Set("cl_aviMotionJpeg", motionJpeg ? "1" : "0");
    OpenCapture();
    re.TakeVideoFrame = GetRefAPI()->TakeVideoFrame;
    cls.state = CA_ACTIVE;
    for (int i = 0; i < frames; ++i) {
      Paint();
      EXPECT_EQ(CL_CaptureVideoFrame(8), 50);
      Frame();
    }
    R_SyncRenderThread();
    ASSERT_TRUE(CL_CloseAVI());
    Cvar_Set("cl_aviFrameRate", "25");
    Cvar_Set("cl_aviMotionJpeg", "1");
  }
};

TEST_P(CaptureStep, RawFramesAreAVideoFfprobeReads) {
  Record(false, 3);
  const AviTest::AviFile avi = AviTest::ReadAvi(Home(kVideo));
  ASSERT_EQ(avi.frames.size(), 3u);
  EXPECT_EQ(avi.frames[0].size(), std::size_t(RawRow(glConfig.vidWidth)) * glConfig.vidHeight);
  const std::string probe = TestSupport::ProbeVideo(Home(kVideo));
  EXPECT_NE(probe.find("codec_name=rawvideo"), std::string::npos) << probe;
  EXPECT_NE(probe.find("r_frame_rate=20/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=3"), std::string::npos) << probe;
}

TEST_P(CaptureStep, MotionJpegFramesAreAVideoFfprobeReads) {
  Record(true, 4);
  const AviTest::AviFile avi = AviTest::ReadAvi(Home(kVideo));
  ASSERT_EQ(avi.frames.size(), 4u);
  const std::string jpeg(avi.frames[3].begin(), avi.frames[3].end());
  DecodedImage decoded = DecodeJPG("frame.jpg", jpeg);
  ASSERT_NE(decoded.pixels, nullptr);
  EXPECT_TRUE(TestSupport::ImagesMatch(
      TestSupport::FromRGBA(decoded.pixels.get(), decoded.width, decoded.height), Painted(),
      {8, 0.02}, home_.Path(), "step"));
  const std::string probe = TestSupport::ProbeVideo(Home(kVideo));
  EXPECT_NE(probe.find("codec_name=mjpeg"), std::string::npos) << probe;
  EXPECT_NE(probe.find("r_frame_rate=20/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=4"), std::string::npos) << probe;
}

// Outside state 8 the step asks for nothing and the frame keeps its length.
TEST_P(CaptureStep, NoFrameIsTakenBeforeTheClientIsActive) {
  re.TakeVideoFrame = GetRefAPI()->TakeVideoFrame;
  cls.state = CA_PRIMED;
  Paint();
  EXPECT_EQ(CL_CaptureVideoFrame(8), 8);
  Frame();
  EXPECT_TRUE(Frames().empty());
}

INSTANTIATE_TEST_SUITE_P(Threads, CaptureStep, ::testing::Bool(), CaptureTest::ThreadName);

}  // namespace
