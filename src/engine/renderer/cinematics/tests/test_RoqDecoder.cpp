// The chunk reader and frame decoder over crafted files, without the video list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/renderer/cinematics/RoqVideo.h"
#include "engine/renderer/cinematics/tests/RoqWriter.h"

namespace {

using RoqTest::Cell;
using RoqTest::Chunk;
using RoqTest::Codebook;
using RoqTest::FrameWriter;
using RoqTest::Header;
using RoqTest::Info;

std::unique_ptr<RoqVideo> Playing(const std::string& bytes) {
  return RoqTest::PlayingRecord(bytes);
}

// Handles every chunk up to the end; the decoding error's text, or "" when the file played.
std::string PlayAll(RoqVideo& video) {
  // Each pass handles one chunk, so a file with no end mark must still leave PLAYING when its last
  // byte is used, or this loop would fail on the next read. Exceptions of other types are not
  // caught here and fail the test.
  try {
    while (video.state == RoqVideo::PLAYING) R_HandleVideoChunk(video);
  } catch (const BadROQException& e) {
    return e.what();
  }
  return "";
}

uint32_t PixelAt(const RoqVideo& video, int x, int y) {
  // stride counts bytes, so x is scaled by 4 and y is not. The bytes are joined with red lowest,
  // the layout R_YUVToRGBA returns, which lets the two be compared directly. The top byte is
  // widened first because 255 << 24 does not fit a signed int.
  const uint8_t* p = &video.currentFrame[std::size_t(y * video.stride + 4 * x)];
  return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
}

// Cells of one flat colour each: luma 40, 100, 160, 220 at neutral chroma.
Cell Flat(uint8_t y) { return {{y, y, y, y}, 128, 128}; }
// Expected colours go through the converter because neutral chroma does not give the luma back
// exactly: luma 128 becomes 129, 128, 129.
uint32_t FlatColour(uint8_t y) { return R_YUVToRGBA(y, 128, 128); }

TEST(RoqColour, ConvertsThroughTheFixedPointTables) {
  struct Case {
    int y, u, v;
    int red, green, blue;
  };
  // The extreme rows check the clamping as well as the sums. With all three inputs at 255, red and
  // blue stop at 255 while green drops to 117; with all three at 0, red and blue stop at 0 while
  // green rises to 139.
  for (const Case& c : std::vector<Case>{{128, 128, 128, 129, 128, 129},
                                         {0, 0, 0, 0, 139, 0},
                                         {255, 255, 255, 255, 117, 255},
                                         {255, 0, 255, 255, 209, 28},
                                         {0, 255, 0, 0, 47, 228}}) {
    SCOPED_TRACE(testing::Message() << c.y << " " << c.u << " " << c.v);
    uint32_t rgba = R_YUVToRGBA(c.y, c.u, c.v);
    EXPECT_EQ(int(rgba & 0xFF), c.red);
    EXPECT_EQ(int(rgba >> 8 & 0xFF), c.green);
    EXPECT_EQ(int(rgba >> 16 & 0xFF), c.blue);
    // Alpha is 255 even for the darkest input, so a converted pixel is never 0. Later tests rely
    // on this to tell a drawn pixel from one left in a zeroed frame.
    EXPECT_EQ(rgba >> 24, 255u);
  }
}

TEST(RoqDecoder, BlockOffsetsWalkMacroblocksByQuadrant) {
  auto video = Playing(Header() + Info(32, 16));
  ASSERT_EQ(PlayAll(*video), "");
  EXPECT_EQ(video->stride, 128);
  EXPECT_EQ(video->currentFrame.size(), 32u * 16 * 4);
  // A 32×16 picture is two 16×16 macroblocks. Each takes 20 entries: four quadrants, and for each
  // quadrant one 8×8 offset followed by the offsets of its four 4×4 parts.
  ASSERT_EQ(video->blockOffsets.size(), 40u);
  std::vector<int32_t> first(video->blockOffsets.begin(), video->blockOffsets.begin() + 20);
  // Offsets are in bytes: 16 is four pixels across, 512 is four rows of 128, 32 is eight pixels
  // and 1024 is eight rows. The last entry is 1024 + 32 for the bottom-right quadrant plus 512 +
  // 16 for its last 4×4 part, which makes 1584.
  EXPECT_EQ(first,
            (std::vector<int32_t>{0,    0,    16,   512,  528,  32,   32,   48,   544,  560,
                                  1024, 1024, 1040, 1536, 1552, 1056, 1056, 1072, 1568, 1584}));
  // The second macroblock starts 16 pixels to the right, 16 * 4 = 64 bytes.
  EXPECT_EQ(video->blockOffsets[20], 64);
  // An info chunk alone brings the count to 0; the first decoded frame makes it 1.
  EXPECT_EQ(video->frameNum, 0);
}

TEST(RoqDecoder, MotionOffsetsFollowTheMeanMotion) {
  struct Case {
    uint16_t argument;
    uint8_t motion;
    int32_t offset;
  };
  const int stride = 64;
  // The high nibble of the motion byte and the high byte of the argument act on x, the low ones on
  // y, each as 8 - nibble - mean. Motion 0xFF gives 8 - 15 = -7 on both axes, so -7 rows and -28
  // bytes. The means are signed: 0xFFFF is -1 and -1, which moves one row down and one pixel
  // right.
  for (const Case& c : std::vector<Case>{{0, 0x88, 0},
                                         {0, 0x00, 8 * stride + 32},
                                         {0, 0xFF, -7 * stride - 28},
                                         {0x0100, 0x88, -4},
                                         {0x0001, 0x88, -stride},
                                         {0xFFFF, 0x88, stride + 4}}) {
    SCOPED_TRACE(testing::Message() << c.argument << " " << int(c.motion));
    // The frame leaves all four quadrants alone, yet the table is filled from the chunk's
    // argument. The info chunk has to come first, since the offsets depend on the stride.
    auto video = Playing(Header() + Info(16, 16) + FrameWriter().Codes(4, 0).Chunk(c.argument));
    ASSERT_EQ(PlayAll(*video), "");
    EXPECT_EQ(video->motionOffsets[c.motion], c.offset);
  }
}

TEST(RoqDecoder, CodebookArgumentsCountCellsAndBlocks) {
  struct Case {
    uint16_t argument;
    std::size_t size;
    std::string error;
  };
  // The high byte counts cells of 6 bytes, the low byte blocks of 4, and a cell count of 0 means
  // 256. A block count of 0 means 256 when data follows the cells and none when the cells fill the
  // chunk. So 0x0100 with 6 bytes is one cell and no blocks, but with 10 bytes the 4 left over are
  // not the 1024 that 256 blocks need.
  for (const Case& c : std::vector<Case>{{0x0100, 6, ""},
                                         {0x0100, 10, "wrong data size for codebook"},
                                         {0x0000, 256 * 6 + 256 * 4, ""},
                                         {0x0000, 256 * 6, ""},
                                         {0x0001, 256 * 6 + 4, ""},
                                         {0x0001, 256 * 6 + 8, "wrong data size for codebook"},
                                         {0x0200, 11, "not enough data for codebook"},
                                         {0x0201, 14, "wrong data size for codebook"},
                                         {0x0000, 255 * 6, "not enough data for codebook"}}) {
    SCOPED_TRACE(testing::Message() << c.argument << " " << c.size);
    // No info chunk comes first: a codebook does not depend on the picture size.
    auto video = Playing(Header() + Chunk(0x1002, c.argument, std::string(c.size, '\x80')));
    EXPECT_EQ(PlayAll(*video), c.error);
  }
}

TEST(RoqDecoder, CodebookBlocksAreBuiltFromCellsAndDoubled) {
  // Cell 0 is four distinct lumas; block 0 is cells 0, 1, 2, 3.
  Cell mixed{{10, 80, 150, 220}, 90, 170};
  // The codes go quadrant by quadrant: top-left, top-right, then the bottom two. Code 3 at 8×8
  // level splits the quadrant and is followed by four more codes for its 4×4 parts; at 4×4 level
  // the same code takes four cell indices instead.
  auto video = Playing(Header() + Info(16, 16) +
                       Codebook({mixed, Flat(40), Flat(100), Flat(160)}, {{0, 1, 2, 3}}) +
                       FrameWriter()
                           .Code(2, {0})           // top-left 8×8 from block 0
                           .Code(3)                // top-right split:
                           .Code(2, {0})           //   4×4 block 0
                           .Code(3, {0, 1, 2, 3})  //   four cells
                           .Code(0)                //   left alone
                           .Code(0)
                           .Codes(2, 0)
                           .Chunk());
  ASSERT_EQ(PlayAll(*video), "");
  uint32_t a[4];
  // The four lumas of a cell share one chroma pair, so the four colours differ by luma alone.
  for (int k = 0; k < 4; ++k) a[k] = R_YUVToRGBA(mixed.y[k], mixed.u, mixed.v);
  // The 8×8 block doubles every pixel of the 4×4 one across and down.
  EXPECT_EQ(PixelAt(*video, 0, 0), a[0]);
  // Each cell pixel covers 2×2 here, so a cell fills 4×4: (1, 1) still belongs to the first luma,
  // (2, 0) is the second, and the next cell starts at x = 4.
  EXPECT_EQ(PixelAt(*video, 1, 1), a[0]);
  EXPECT_EQ(PixelAt(*video, 2, 0), a[1]);
  EXPECT_EQ(PixelAt(*video, 0, 2), a[2]);
  EXPECT_EQ(PixelAt(*video, 3, 3), a[3]);
  EXPECT_EQ(PixelAt(*video, 4, 0), FlatColour(40));
  EXPECT_EQ(PixelAt(*video, 0, 4), FlatColour(100));
  EXPECT_EQ(PixelAt(*video, 7, 7), FlatColour(160));
  // The 4×4 block at (8, 0): cell a in its top-left quarter, b top-right, c and d below.
  EXPECT_EQ(PixelAt(*video, 8, 0), a[0]);
  // Without doubling the second luma is one pixel along, not two, and the next cell starts two
  // pixels along at x = 10.
  EXPECT_EQ(PixelAt(*video, 9, 0), a[1]);
  EXPECT_EQ(PixelAt(*video, 8, 1), a[2]);
  EXPECT_EQ(PixelAt(*video, 10, 0), FlatColour(40));
  EXPECT_EQ(PixelAt(*video, 8, 2), FlatColour(100));
  EXPECT_EQ(PixelAt(*video, 11, 3), FlatColour(160));
  // Four cells at (12, 0).
  EXPECT_EQ(PixelAt(*video, 13, 1), a[3]);
  // The same four cells, named directly instead of through block 0, give the same picture four
  // pixels further right.
  EXPECT_EQ(PixelAt(*video, 14, 0), FlatColour(40));
  EXPECT_EQ(PixelAt(*video, 12, 2), FlatColour(100));
  EXPECT_EQ(PixelAt(*video, 15, 3), FlatColour(160));
  // Code 0 leaves the zeroed frame.
  EXPECT_EQ(PixelAt(*video, 8, 4), 0u);
  EXPECT_EQ(PixelAt(*video, 0, 8), 0u);
}

TEST(RoqDecoder, CodeZeroLeavesTheFrameBeforeThePrevious) {
  std::string book = Codebook({Flat(40), Flat(100), Flat(160), Flat(220)},
                              {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}});
  // Frames are drawn alternately into two buffers. The first two fill them with 40 and 100; the
  // last two change nothing, so each shows what its own buffer held two frames earlier.
  auto video = Playing(Header() + Info(16, 16) + book + FrameWriter().Codes(4, 2, {0}).Chunk() +
                       FrameWriter().Codes(4, 2, {1}).Chunk() + FrameWriter().Codes(4, 0).Chunk() +
                       FrameWriter().Codes(4, 0).Chunk());
  std::vector<uint32_t> shown;
  while (video->state == RoqVideo::PLAYING) {
    R_HandleVideoChunk(*video);
    // The info and codebook chunks also pass through this loop. A pixel is stored when the frame
    // count has grown past the number already stored, which leaves those chunks out.
    if (video->frameNum > int(shown.size())) shown.push_back(PixelAt(*video, 5, 5));
  }
  EXPECT_EQ(shown, (std::vector<uint32_t>{FlatColour(40), FlatColour(100), FlatColour(40),
                                          FlatColour(100)}));
}

TEST(RoqDecoder, MotionCopiesFromTheShownFrameWithinTheWholeArray) {
  std::string book = Codebook({Flat(40), Flat(100), Flat(160), Flat(220)},
                              {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}});
  std::string quadrants = FrameWriter().Code(2, {0}).Code(2, {1}).Code(2, {2}).Code(2, {3}).Chunk();
  // The top-right block taken from 4 pixels left of it straddles two quadrants.
  std::string left = FrameWriter().Code(0).Code(1, {0x88}).Codes(2, 0).Chunk(0x0400);
  // Argument 0x0400 has an x mean of 4, so motion 0x88 is an offset of -16 bytes. The block at x =
  // 8 to 15 is read from x = 4 to 11 of the previous frame: four columns of 40, then four of 100.
  auto video = Playing(Header() + Info(16, 16) + book + quadrants + left);
  ASSERT_EQ(PlayAll(*video), "");
  EXPECT_EQ(PixelAt(*video, 8, 0), FlatColour(40));
  EXPECT_EQ(PixelAt(*video, 11, 7), FlatColour(40));
  EXPECT_EQ(PixelAt(*video, 12, 0), FlatColour(100));

  // The top-left block moved one pixel left reads the end of the row above: outside the array.
  auto before = Playing(Header() + Info(16, 16) + book + quadrants +
                        FrameWriter().Code(1, {0x88}).Codes(3, 0).Chunk(0x0100));
  // The block starts at offset 0 and the motion is -4, so the first row would begin before the
  // buffer.
  EXPECT_EQ(PlayAll(*before), "checked_memcpy out of bounds");
  // The same one row lower lands inside the array: the last pixel of a row comes from the row
  // before.
  auto wrapped = Playing(Header() + Info(16, 16) + book + quadrants +
                         FrameWriter().Code(1, {0x87}).Codes(3, 0).Chunk(0x0100));
  // Low nibble 7 adds one row, so the source starts at 64 - 4 = 60, the last pixel of row 0. The
  // check covers the buffer as a whole, not the edges of a row.
  EXPECT_EQ(PlayAll(*wrapped), "");
  auto past = Playing(Header() + Info(16, 16) + book + quadrants +
                      FrameWriter().Codes(3, 0).Code(1, {0x00}).Chunk());
  // The bottom-right block starts at 8 * 64 + 32 = 544 and the motion adds another 544. The source
  // would start at 1088 in a buffer of 1024 bytes.
  EXPECT_EQ(PlayAll(*past), "checked_memcpy out of bounds");
}

TEST(RoqDecoder, EveryMalformedChunkIsADecodingError) {
  std::string info = Info(16, 16);
  std::string frame = FrameWriter().Codes(4, 0).Chunk();
  struct Case {
    const char* what;
    std::string chunks;
    std::string error;
  };
  // Two messages tell where data ran out: "file truncated" when the file ends inside a chunk,
  // "chunk data truncated" when a complete payload is too short for its contents. The 65537 bytes
  // of the huge payload are all present, so its size alone is refused. Width 4112 is a multiple of
  // 16 and fails for being too large. The short frame has 8 codes where four macroblocks need 16.
  for (const Case& c : std::vector<Case>{
           {"cut chunk header", std::string("\x01\x10\x08", 3), "file truncated"},
           {"cut payload", Chunk(0x1001, 8, 0, std::string(4, '\x10')), "file truncated"},
           {"empty payload", Chunk(0x1011, 0, 0, ""), "bad frame data size"},
           {"huge payload", Chunk(0x1011, 65537, 0, std::string(65537, '\0')),
            "bad frame data size"},
           {"second info", info + frame + info, "ROQ_QUAD_INFO may not appear twice"},
           {"zero size", Info(0, 16), "invalid dimensions"},
           {"odd width", Info(24, 16), "invalid dimensions"},
           {"too wide", Info(4112, 16), "invalid dimensions"},
           {"zero height", Info(16, 0), "invalid dimensions"},
           {"short info", Chunk(0x1001, 0, std::string("\x10\x00\x10", 3)), "chunk data truncated"},
           {"frame first", frame, "ROQ_QUAD_INFO must appear before first frame"},
           {"short frame", Info(32, 32) + FrameWriter().Codes(8, 0).Chunk(),
            "chunk data truncated"},
           {"missing argument", info + FrameWriter().Codes(3, 0).Code(2).Chunk(),
            "chunk data truncated"},
           {"hang", info + Chunk(0x1013, 0, "x"), "ROQ_QUAD_HANG not implemented"},
           {"packet", info + Chunk(0x1030, 0, "x"), "ROQ_PACKET not implemented"},
           {"unknown", info + Chunk(0x2000, 0, "x"), "unknown roq_id command"},
       }) {
    SCOPED_TRACE(c.what);
    auto video = Playing(Header() + c.chunks);
    EXPECT_EQ(PlayAll(*video), c.error);
  }
}

TEST(RoqDecoder, SoundAndStillChunksAreSkippedAndTheHeaderIdEnds) {
  std::string frame = FrameWriter().Codes(4, 0).Chunk();
  auto video = Playing(Header() + Info(16, 16) + Chunk(0x1020, 0, "abcd") + Chunk(0x1021, 0, "ab") +
                       Chunk(0x1012, 0, "jpeg") + frame + Chunk(0x1084, 0, "e") + frame);
  EXPECT_EQ(PlayAll(*video), "");
  // The second frame lies behind the 0x1084 chunk and is not decoded, so one frame is counted and
  // bytes remain unread.
  EXPECT_EQ(video->frameNum, 1);
  EXPECT_EQ(video->state, RoqVideo::ENDED);
  EXPECT_LT(video->readPos, video->fileData.size());
}

TEST(RoqDecoder, ATruncatedFileIsCaughtAtEveryCut) {
  std::string book = Codebook({Flat(40), Flat(100)}, {{0, 1, 0, 1}});
  // Together these chunks use all four codes, so the cuts fall within each kind of argument.
  // Motion 0x88 with a zero mean copies in place and cannot go out of bounds.
  std::vector<std::string> chunks = {
      Info(16, 16), book, FrameWriter().Codes(4, 2, {0}).Chunk(),
      FrameWriter().Code(3).Code(3, {0, 1, 1, 0}).Codes(3, 0).Codes(3, 1, {0x88}).Chunk()};
  // A file of the header alone has no chunk to read.
  std::string whole = Header();
  // File lengths that end exactly after a chunk; there the file plays to its end without an error.
  std::vector<std::size_t> boundaries;
  for (const std::string& chunk : chunks) {
    whole += chunk;
    boundaries.push_back(whole.size());
  }
  for (std::size_t cut = kRoqHeaderSize; cut <= whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto video = Playing(whole.substr(0, cut));
    bool atBoundary = std::find(boundaries.begin(), boundaries.end(), cut) != boundaries.end();
    // A cut inside a payload also reports the file, not the chunk: the payload's size is checked
    // against the end of the file before its codes are read.
    EXPECT_EQ(PlayAll(*video), atBoundary ? "" : "file truncated");
  }
}

TEST(RoqDecoder, ReadVideoBytesIsAViewThatReadsNothingPastTheEnd) {
  // The text is no valid file; the read function needs just the bytes and a position.
  auto video = Playing("0123456789");
  video->readPos = 2;
  std::string_view bytes = R_ReadVideoBytes(*video, 3);
  EXPECT_EQ(bytes, "234");
  // The view points into fileData, so it must not be used after that string changes.
  EXPECT_EQ(bytes.data(), video->fileData.data() + 2);
  EXPECT_EQ(video->readPos, 5u);
  EXPECT_THROW(R_ReadVideoBytes(*video, 6), BadROQException);
  // A refused read leaves the position where it was, so the exact remainder of five bytes can
  // still be read, and then nothing at all at the end.
  EXPECT_EQ(video->readPos, 5u);
  EXPECT_EQ(R_ReadVideoBytes(*video, 5), "56789");
  EXPECT_EQ(R_ReadVideoBytes(*video, 0), "");
}

TEST(RoqDecoder, CheckedCopiesRefuseRangesOutsideEitherBuffer) {
  uint8_t from[8] = {1, 2, 3, 4, 5, 6, 7, 8}, to[8] = {};
  struct Case {
    std::size_t dstOffset, srcOffset, len;
    bool copies;
  };
  // An empty range may start at the end, 8, but not past it, 9. The last row guards against
  // wraparound: std::size_t(-4) + 4 is 0, so a check of offset plus length alone would accept it.
  for (const Case& c : std::vector<Case>{{0, 0, 8, true},
                                         {4, 4, 4, true},
                                         {8, 8, 0, true},
                                         {5, 0, 4, false},
                                         {0, 5, 4, false},
                                         {9, 0, 0, false},
                                         {0, std::size_t(-4), 4, false}}) {
    SCOPED_TRACE(testing::Message() << c.dstOffset << " " << c.srcOffset << " " << c.len);
    if (c.copies) {
      EXPECT_NO_THROW(checked_memcpy(to, 8, c.dstOffset, from, 8, c.srcOffset, c.len));
    } else {
      EXPECT_THROW(checked_memcpy(to, 8, c.dstOffset, from, 8, c.srcOffset, c.len),
                   BadROQException);
    }
  }
}

}  // namespace
