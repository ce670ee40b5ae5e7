// ffmpeg's RoQ files decode to exactly ffmpeg's own frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/cinematics/RoqVideo.h"
#include "engine/renderer/cinematics/tests/FfmpegRoq.h"
#include "engine/renderer/cinematics/tests/RoqWriter.h"

namespace {

// Every frame the file holds, in order, as the decoder leaves them in currentFrame.
std::vector<std::vector<uint8_t>> DecodeAll(const std::string& bytes) {
  auto video = RoqTest::PlayingRecord(bytes);
  std::vector<std::vector<uint8_t>> frames;
  while (video->state == RoqVideo::PLAYING) {
    int before = video->frameNum;
    R_HandleVideoChunk(*video);
    // The info chunk takes the count from -1 to 0, which is not a frame; the test on before leaves
    // it out. The frame is copied because the decoder draws into the same buffers again.
    if (video->frameNum > before && before >= 0) frames.push_back(video->currentFrame);
  }
  return frames;
}

TEST(RoqReference, FfmpegFilesDecodeToFfmpegsFrames) {
  if (!RoqTest::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  struct Case {
    int width, height, frames;
    bool sound;
  };
  FsTest::TempDir dir;
  for (const Case& c : std::vector<Case>{{64, 48, 24, true}, {32, 16, 12, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    std::string path = dir / ("pattern" + std::to_string(c.width) + ".roq");
    std::string bytes = RoqTest::EncodeRoq(path, c.width, c.height, c.frames, c.sound);
    // This must stop the test on failure, since bytes 6 and 7 are read next.
    ASSERT_GT(bytes.size(), 8u);
    // "-r 15" is the header's rate.
    EXPECT_EQ(uint8_t(bytes[6]) | uint8_t(bytes[7]) << 8, 15);
    std::vector<std::vector<uint8_t>> reference = RoqTest::ReferenceFrames(path, c.width, c.height);
    ASSERT_EQ(reference.size(), std::size_t(c.frames));
    std::vector<std::vector<uint8_t>> decoded;
    ASSERT_NO_THROW(decoded = DecodeAll(bytes));
    // Equal counts are needed before reference is indexed below. In the case with sound they also
    // show that sound chunks add no frames.
    ASSERT_EQ(decoded.size(), reference.size());
    for (std::size_t k = 0; k < decoded.size(); ++k) {
      SCOPED_TRACE(k);
      // Comparing to a bool keeps pixel data out of the failure message; the traces name the size
      // and frame.
      EXPECT_TRUE(decoded[k] == reference[k]);
    }
  }
}

}  // namespace
