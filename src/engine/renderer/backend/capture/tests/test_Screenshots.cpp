// Screenshots of a window the test paints with plain clears, on the main thread and on the render
// thread: the commands and their names, the files' bytes and pictures, and the read-back rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Command.h"
#include "engine/core/Format.h"
#include "engine/core/LocalTime.h"
#include "engine/core/System.h"
#include "engine/filesystem/tests/FsTestSupport.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/backend/capture/ReadPixels.h"
#include "engine/renderer/backend/capture/Screenshots.h"
#include "engine/renderer/backend/capture/tests/CaptureTest.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/imagefiles/ImageDecoders.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"
#include "engine/renderer/tests/ImageComparison.h"

namespace {

using CaptureTest::kBackground;
using CaptureTest::kCorner;
using CaptureTest::kCornerHeight;
using CaptureTest::kCornerWidth;
using TestSupport::RgbImage;

// A command of the test's own that ends its list with a drop.
class DroppingCommand : public RenderCommand {
 public:
  // Drop leaves by an exception, so there is no next command to return.
  const RenderCommand* ExecuteSelf() const override { Sys::Drop("the back end dropped"); }
};

class Screenshots : public CaptureTest::Fixture {
 protected:
  // Paints before the frame runs, because the screenshot holds whatever the back buffer contains
  // when the back end reaches the command.
  void Shoot(const std::string& command) {
    Paint();
    Cmd::ExecuteCommandLine(command, false);
    Frame();
  }

  std::vector<std::string> ScreenshotFiles() const {
    std::vector<std::string> names;
    std::error_code err;
    // With the error code, a missing folder gives an empty range instead of an exception, so tests
    // that expect no files need no folder.
    for (const auto& entry : std::filesystem::directory_iterator(home_ / "screenshots", err)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified; sorting puts the lower stamp and counter first.
    std::ranges::sort(names);
    return names;
  }

  // The extension chooses the decoder. An unknown extension leaves the pixels null and so ends in
  // the same failure as a file that does not decode.
  RgbImage Decoded(const std::string& name) const {
    const std::string data = FsTest::ReadDiskFile(Home(name));
    DecodedImage image;
    if (name.ends_with(".tga")) image = DecodeTGA(name, data, 255);
    if (name.ends_with(".png")) image = DecodePNG(name, data, 255);
    if (name.ends_with(".jpg")) image = DecodeJPG(name, data);
    if (image.pixels == nullptr) {
      ADD_FAILURE() << name << " is not a picture";
      return {};
    }
    return TestSupport::FromRGBA(image.pixels.get(), image.width, image.height);
  }
};

// A pixel counts as differing when a channel is off by more than the tolerance; the share is the
// part of all pixels that may do so, 0.02 being 2 in 100.
struct FormatCase {
  const char* command;
  const char* file;
  int channelTolerance;
  double differingShare;
};

// The plain "screenshot" command uses a name of its own, so it cannot pass on the JPEG that the
// row before it wrote.
TEST_P(Screenshots, EveryFormatHoldsTheWindow) {
  // JPEG rings at the corner's edges; the lossless files match exactly.
  const FormatCase cases[] = {
      {"screenshotTGA shot", "screenshots/brindlemarch-shot.tga", 0, 0},
      {"screenshotPNG shot", "screenshots/brindlemarch-shot.png", 0, 0},
      {"screenshotJPEG shot", "screenshots/brindlemarch-shot.jpg", 8, 0.02},
      {"screenshot other", "screenshots/brindlemarch-other.jpg", 8, 0.02},
  };
  for (const FormatCase& test : cases) {
    SCOPED_TRACE(test.command);
    Shoot(test.command);
    EXPECT_TRUE(capture.Contains(std::string("Wrote ") + test.file));
    EXPECT_TRUE(TestSupport::ImagesMatch(Decoded(test.file), Painted(),
                                         {test.channelTolerance, test.differingShare}, home_.Path(),
                                         std::filesystem::path(test.file).stem()));
  }
}

// Compares the paint without any screenshot command. When this fails too, the trouble lies in the
// painting or the read-back rather than in an encoder.
TEST_P(Screenshots, TheBackBufferReadBackMatchesThePaint) {
  Paint();
  EXPECT_TRUE(
      TestSupport::ImagesMatch(TestSupport::ReadWindow(glConfig.vidWidth, glConfig.vidHeight),
                               Painted(), {}, home_.Path(), "window"));
}

// Both commands run before the frame, so the first file is not yet on disk when the second name is
// chosen. Only the pending reservation keeps the two apart.
TEST_P(Screenshots, TimeStampedNamesInOneFrameDiffer) {
  Paint();
  Cmd::ExecuteCommandLine("screenshot", false);
  Cmd::ExecuteCommandLine("screenshot", false);
  Frame();
  const std::vector<std::string> files = ScreenshotFiles();
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& file : files) {
    EXPECT_TRUE(file.starts_with("brindlemarch_")) << file;
    EXPECT_TRUE(file.ends_with(".jpg")) << file;
  }
  // Within one second the counter moves on; across a second boundary each second starts at 000.
  EXPECT_TRUE(files[0].ends_with("_000.jpg")) << files[0];
  // The first 31 characters are the prefix and the stamp: 13 for "brindlemarch_", 11 for the date
  // and its underscore, 7 for the time and its underscore.
  if (files[0].substr(0, 31) == files[1].substr(0, 31)) {
    EXPECT_TRUE(files[1].ends_with("_001.jpg")) << files[1];
  }
}

TEST_P(Screenshots, AllThousandNamesOfTheSecondTaken) {
  // The second may change between the names made here and the command: then try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    qtime_t t{};
    Com_LocalTime(&t);
    const std::string stamp =
        Str::Format("brindlemarch_%04d-%02d-%02d_%02d%02d%02d_", t.tm_year + 1900, t.tm_mon + 1,
                    t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    // The files carry the extension of the command below, since a name counts as taken only
    // together with its extension.
    for (int counter = 0; counter <= 999; ++counter) {
      FsTest::WriteFile(Home(Str::Format("screenshots/%s%03d.tga", stamp, counter)), "x");
    }
    // Drops the messages of an earlier attempt, whose "Wrote " would fail the check below.
    capture.Clear();
    Cmd::ExecuteCommandLine("screenshotTGA", false);
    Frame();
    qtime_t after{};
    Com_LocalTime(&after);
    // In a new second the command may have found a free name, so this attempt proves nothing
    // either way.
    if (after.tm_sec != t.tm_sec) continue;
    EXPECT_TRUE(capture.Contains("ScreenshotCmd: Couldn't create a file"));
    EXPECT_FALSE(capture.Contains("Wrote "));
    return;
  }
  // Skipped rather than failed: a clock that keeps moving says nothing about the naming.
  GTEST_SKIP() << "the clock moved on during every attempt";
}

// The first command fails the path check. The second has an argument count of 3, its own name
// included, where 2 is the limit. Both return before queuing, so the frame has no file to write.
TEST_P(Screenshots, RefusedCommands) {
  Cmd::ExecuteCommandLine("screenshotTGA ../x", false);
  Cmd::ExecuteCommandLine("screenshotPNG one two", false);
  Frame();
  EXPECT_TRUE(capture.Contains("Filename contains invalid characters"));
  EXPECT_TRUE(capture.Contains("usage: screenshotPNG [name]"));
  EXPECT_TRUE(ScreenshotFiles().empty());
  EXPECT_FALSE(std::filesystem::exists(home_ / "x.tga"));
}

TEST_P(Screenshots, ASmallTgaHasItsHeaderAndRows) {
  Paint();
  // Queued by hand because the console commands take the whole window. Format 0 is TGA; the enum
  // itself is private to the screenshot code.
  auto* cmd = R_GetCommandBuffer<ScreenshotCommand>();
  ASSERT_NE(cmd, nullptr);
  cmd->x = 0;
  cmd->y = 0;
  cmd->width = 3;
  cmd->height = 2;
  std::snprintf(cmd->fileName, sizeof(cmd->fileName), "screenshots/small.tga");
  cmd->format = 0;
  Frame();
  const std::string tga = FsTest::ReadDiskFile(Home("screenshots/small.tga"));
  // 18 header bytes and 2 rows of 3 * 3 = 9 bytes. Rows still padded to 12 bytes would make it 42.
  ASSERT_EQ(tga.size(), 36u);
  EXPECT_EQ(tga[2], 2);
  EXPECT_EQ(tga[12], 3);
  EXPECT_EQ(tga[14], 2);
  EXPECT_EQ(tga[16], 24);
  // A zero descriptor byte says that the rows run from the bottom up.
  EXPECT_EQ(tga[17], 0);
  // The bottom-left pixels are background, as B, G, R.
  EXPECT_EQ(tga.substr(18, 3), "\x99\x66\x33");
}

TEST_P(Screenshots, ReadPixelsTakesPaddedRowsApart) {
  Paint();
  ASSERT_EQ(RB_PackedRowSize(3, 4), 12);
  // Forces padding: each 9-byte row is packed into 12 bytes, so the result is right only if the 3
  // extra bytes are removed.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Three pixels of the corner's bottom row and of the background beside it, two rows.
  const int y = glConfig.vidHeight - kCornerHeight - 1;
  // Columns 98 and 99 lie in the corner and column 100 beside it. Row y is just below the corner
  // and all background, so the edge shows only in the second row. The header room of 5 also moves
  // the pixels off a 4-byte boundary, which exercises the aligned start.
  const std::vector<std::uint8_t> block = RB_ReadPixels(kCornerWidth - 2, y, 3, 2, 5);
  ASSERT_EQ(block.size(), 5u + 18u);
  const std::uint8_t expected[18] = {0x33, 0x66, 0x99, 0x33, 0x66, 0x99, 0x33, 0x66, 0x99,
                                     0xff, 0x80, 0x00, 0xff, 0x80, 0x00, 0x33, 0x66, 0x99};
  EXPECT_TRUE(std::equal(block.begin() + 5, block.end(), expected));
}

// A mismatch beyond the share names the two pictures it leaves for a look.
TEST(ImageComparison, AMismatchWritesTheActualAndTheDifference) {
  FsTest::TempDir dir;
  RgbImage expected(8, 8, kBackground);
  RgbImage actual = expected;
  // Changes 2 of 64 pixels, a share of 0.03125: inside the limit of 0.05 and beyond that of 0.01.
  actual.Fill(0, 0, 2, 1, kCorner);
  EXPECT_TRUE(TestSupport::ImagesMatch(actual, expected, {2, 0.05}, dir.Path(), "within"));
  EXPECT_FALSE(std::filesystem::exists(dir / "within-actual.png"));
  const ::testing::AssertionResult result =
      TestSupport::ImagesMatch(actual, expected, {2, 0.01}, dir.Path(), "beyond");
  ASSERT_FALSE(result);
  for (const char* file : {"beyond-actual.png", "beyond-difference.png"}) {
    EXPECT_NE(std::string(result.message()).find(dir / file), std::string::npos) << file;
    EXPECT_TRUE(std::filesystem::exists(dir / file)) << file;
  }
}

// The command itself is accepted, as a given name is not looked up on disk; the failure appears
// only when the file is written.
TEST_P(Screenshots, AFailedWriteIsReportedInsteadOfWritten) {
  // A file where the folder should be.
  FsTest::WriteFile(Home("screenshots"), "x");
  Shoot("screenshotTGA shot");
  EXPECT_TRUE(capture.Contains("Couldn't write screenshots/brindlemarch-shot.tga"));
  EXPECT_FALSE(capture.Contains("Wrote "));
}

TEST_P(Screenshots, ACommandWithoutRoomIsReportedAndDropped) {
  Paint();
  RenderCommandList& list = R_CurrentFrameData().commands;
  // Remembers the fill level so that the list can be cut back to it before the frame runs.
  const int used = list.used;
  while (R_GetCommandBuffer<SetColorCommand>() != nullptr) {
  }
  Cmd::ExecuteCommandLine("screenshotTGA full", false);
  // The filling would only set the 2D colour; it is discarded as a list is.
  list.used = used;
  // The list has room again by now, so the missing file shows that the command was dropped and not
  // merely put off.
  Frame();
  EXPECT_TRUE(capture.Contains(
      "ScreenshotCmd: no room for the command this frame, screenshots/brindlemarch-full.tga not "
      "written"));
  EXPECT_FALSE(capture.Contains("Wrote "));
  EXPECT_TRUE(ScreenshotFiles().empty());
}

// The exception cuts the command list short after the screenshot was encoded; its queued write
// must still be carried out. Catching the drop here also shows that it reaches the main thread in
// both modes.
TEST_P(Screenshots, AScreenshotBeforeADropIsStillWritten) {
  Paint();
  Cmd::ExecuteCommandLine("screenshotTGA before", false);
  R_GetCommandBuffer<DroppingCommand>();
  std::string dropped;
  try {
    Frame();
  } catch (const Sys::DropErr& err) {
    dropped = err.message();
  }
  EXPECT_EQ(dropped, "the back end dropped");
  EXPECT_TRUE(capture.Contains("Wrote screenshots/brindlemarch-before.tga"));
  EXPECT_TRUE(std::filesystem::exists(Home("screenshots/brindlemarch-before.tga")));
}

// Noise is the worst case of the JPEG encoder: the screenshot of a noisy window is written whole.
TEST_P(Screenshots, ANoisyWindowIsWrittenWhole) {
  const RgbImage noise = CaptureTest::Noise(glConfig.vidWidth, glConfig.vidHeight);
  PaintImage(noise);
  Cmd::ExecuteCommandLine("screenshotTGA noise", false);
  Cmd::ExecuteCommandLine("screenshotJPEG noise", false);
  Frame();
  // The exact TGA match proves that the noise reached the window unchanged, so the JPEG taken in
  // the same frame had the full noise to encode.
  EXPECT_TRUE(TestSupport::ImagesMatch(Decoded("screenshots/brindlemarch-noise.tga"), noise, {0, 0},
                                       home_.Path(), "noise"));
  EXPECT_TRUE(capture.Contains("Wrote screenshots/brindlemarch-noise.jpg"));
  const RgbImage jpeg = Decoded("screenshots/brindlemarch-noise.jpg");
  // Only the size is compared, because lossy coding changes noise too much for a match by pixel.
  EXPECT_EQ(jpeg.width, glConfig.vidWidth);
  EXPECT_EQ(jpeg.height, glConfig.vidHeight);
}

// Every frame fits the buffer screenshots encode into, at quality 90 without chroma subsampling.
TEST(ScreenshotJpeg, NoiseOfAnySizeFitsTheBuffer) {
  // Sizes off the 16-pixel grid test the rounding: 1 × 1 gets the room of 16 × 16, or 3584 bytes,
  // and 321 × 239 that of 336 × 240. 64 × 48 already lies on the grid and gains nothing from it.
  const int sizes[][2] = {{1, 1}, {17, 3}, {64, 48}, {321, 239}, {1920, 1080}};
  for (const auto& size : sizes) {
    const RgbImage noise = CaptureTest::Noise(size[0], size[1]);
    std::vector<std::uint8_t> buffer(RB_JpegBufferSize(size[0], size[1]));
    // The encoder's result is the encoded size; a result of 0 or less means that the picture did
    // not fit.
    EXPECT_GT(
        SaveJPGToBuffer(buffer.data(), int(buffer.size()), size[0], size[1], noise.pixels.data()),
        0)
        << size[0] << "x" << size[1];
  }
}

// Runs each TEST_P above twice, with false for the main thread and true for the render thread; the
// plain TEST cases run once.
INSTANTIATE_TEST_SUITE_P(Threads, Screenshots, ::testing::Bool(), CaptureTest::ThreadName);

}  // namespace
