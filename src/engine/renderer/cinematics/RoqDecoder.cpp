// The ROQ chunk reader and vector-quantisation decoder. Frames are decoded straight into RGBA rows
// the texture upload takes; every row copy is checked against its whole array.
#include <algorithm>
#include <cstring>

#include "engine/core/System.h"
#include "engine/renderer/cinematics/RoqVideo.h"
#include "engine/renderer/cinematics/VideoLog.h"

namespace {

constexpr std::size_t kMaxChunkSize = 65536;
constexpr int kBlockSize = 16;

// Reads a chunk's payload front to back; running past its end is a decoding error.
class PayloadCursor {
 public:
  explicit PayloadCursor(std::string_view payload) : payload_(payload) {}

  uint8_t Byte() {
    if (pos_ >= payload_.size()) throw BadROQException("chunk data truncated");
    return uint8_t(payload_[pos_++]);
  }
  uint16_t Word() {
    // The low byte is read in its own statement because the operands of | may be evaluated in
    // either order.
    uint16_t low = Byte();
    return uint16_t(low | Byte() << 8);
  }

 private:
  std::string_view payload_;
  std::size_t pos_ = 0;
};

// The 2-bit block codes, eight to a 16-bit word taken from the top bits down, interleaved with
// their argument bytes in the order of use.
class CodeReader {
 public:
  explicit CodeReader(std::string_view payload) : cursor_(payload) {}

  int Code() {
    // A word is fetched only when a code is wanted, so the argument bytes of a word's eighth code
    // come before the next word. The first code after a fetch is shifted down by 14 bits.
    if (left_ == 0) {
      word_ = cursor_.Word();
      left_ = 8;
    }
    --left_;
    return (word_ >> (2 * left_)) & 3;
  }
  uint8_t Byte() { return cursor_.Byte(); }

 private:
  PayloadCursor cursor_;
  uint16_t word_ = 0;
  int left_ = 0;
};

// Shifts put red in the first byte whatever the machine's byte order.
void PutPixel(uint8_t* to, uint32_t rgba) {
  to[0] = uint8_t(rgba);
  to[1] = uint8_t(rgba >> 8);
  to[2] = uint8_t(rgba >> 16);
  to[3] = uint8_t(rgba >> 24);
}

// Lists byte offsets in the order the codes arrive: 16×16 squares row by row, and in each the four
// 8×8 quadrants, each followed by its parts. A 32×16 video gives 2 × 4 × 5 = 40 offsets. The
// largest frame has 4096 × 4096 × 4 = 67108864 bytes, so 32 bits hold them.
void BuildBlockOffsets(RoqVideo& video) {
  video.blockOffsets.clear();
  video.blockOffsets.reserve(std::size_t(video.width / kBlockSize) *
                             std::size_t(video.height / kBlockSize) * 4 * kRoqOffsetsPerBlock);
  auto offset = [&](int x, int y) { return y * video.stride + 4 * x; };
  for (int my = 0; my < video.height; my += kBlockSize) {
    for (int mx = 0; mx < video.width; mx += kBlockSize) {
      for (int quadrant = 0; quadrant < 4; ++quadrant) {
        int qx = mx + (quadrant & 1) * 8, qy = my + (quadrant >> 1) * 8;
        video.blockOffsets.push_back(offset(qx, qy));
        for (int sub = 0; sub < 4; ++sub) {
          video.blockOffsets.push_back(offset(qx + (sub & 1) * 4, qy + (sub >> 1) * 4));
        }
      }
    }
  }
}

// frameNum is -1 from a start or restart until this chunk and 0 after it, which admits one info
// chunk per pass and lets HandleFrame refuse a frame that comes too early.
void HandleQuadInfo(RoqVideo& video, std::string_view payload) {
  if (video.frameNum != -1) throw BadROQException("ROQ_QUAD_INFO may not appear twice");
  // After a restart the size is already known, so the payload is not read and the frames and block
  // list are kept.
  if (video.width == 0) {
    PayloadCursor cursor(payload);
    int width = cursor.Word();
    int height = cursor.Word();
    video.width = width;
    video.height = height;
    videoLog.Verbose("%s dimensions: height %s width %s", video.name, height, width);
    // Multiples of 16 let the block list cover the frame exactly, with no partial blocks at the
    // edges.
    if (width < 1 || width > kRoqMaxDimension || width % kBlockSize != 0 || height < 1 ||
        height > kRoqMaxDimension || height % kBlockSize != 0) {
      throw BadROQException("invalid dimensions");
    }
    video.stride = width * 4;
    std::size_t frameSize = std::size_t(video.stride) * std::size_t(height);
    video.currentFrame.resize(frameSize);
    video.nextFrame.resize(frameSize);
    BuildBlockOffsets(video);
  }
  video.frameNum = 0;
}

// The high byte of argument counts cells, the low byte 4×4 blocks. Zero cells means 256, but zero
// blocks means 256 only when both are zero: 0x0200 is two cells and no blocks. Entries past the
// counts keep their older pixels.
void HandleCodebook(RoqVideo& video, std::string_view payload, int argument) {
  int cells = argument >> 8, blocks = argument & 0xFF;
  if (cells == 0) cells = kRoqCodebookEntries;
  if (argument == 0) blocks = kRoqCodebookEntries;
  std::size_t cellBytes = std::size_t(6 * cells);
  if (payload.size() < cellBytes) throw BadROQException("not enough data for codebook");
  const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
  for (int i = 0; i < cells; ++i) {
    const uint8_t* entry = bytes + 6 * i;
    for (int k = 0; k < 4; ++k) {
      PutPixel(&video.codebook2x2[std::size_t(16 * i + 4 * k)],
               R_YUVToRGBA(entry[k], entry[4], entry[5]));
    }
  }
  if (payload.size() == cellBytes) return;
  if (payload.size() != cellBytes + std::size_t(4 * blocks)) {
    throw BadROQException("wrong data size for codebook");
  }
  for (int k = 0; k < blocks; ++k) {
    // A quarter may name a cell left by an earlier codebook. The pixels are copied now, so cells
    // loaded later do not alter this block.
    const uint8_t* quarters = bytes + cellBytes + 4 * k;
    uint8_t* block4 = &video.codebook4x4[std::size_t(64 * k)];
    // Cells a, b on the top half and c, d on the bottom; each cell gives two pixels to two rows.
    for (int row = 0; row < 4; ++row) {
      for (int half = 0; half < 2; ++half) {
        const uint8_t* cell = &video.codebook2x2[std::size_t(16 * quarters[(row >> 1) * 2 + half])];
        std::memcpy(block4 + 16 * row + 8 * half, cell + 8 * (row & 1), 8);
      }
    }
    uint8_t* block8 = &video.codebook8x8[std::size_t(256 * k)];
    // Each pixel is doubled both ways: row 2, column 5 (byte 84) comes from row 1, column 2 (byte
    // 24).
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        std::memcpy(block8 + 32 * row + 4 * column, block4 + 16 * (row >> 1) + 4 * (column >> 1),
                    4);
      }
    }
  }
}

// Walks the block list and the codes in step and writes into nextFrame. At both levels code 0
// leaves the pixels as they are, 1 copies from currentFrame, 2 copies a codebook entry and 3
// splits the block. Bytes after the last block are ignored; too few throw midway, with
// currentFrame untouched.
class FrameDecoder {
 public:
  FrameDecoder(RoqVideo& video, std::string_view payload)
      : video_(video), codes_(payload), stride_(std::size_t(video.stride)) {}

  void Decode() {
    const std::vector<int32_t>& offsets = video_.blockOffsets;
    for (std::size_t i = 0; i + kRoqOffsetsPerBlock <= offsets.size(); i += kRoqOffsetsPerBlock) {
      std::size_t block = std::size_t(offsets[i]);
      switch (codes_.Code()) {
        case 1:
          Move(block, 8);
          break;
        case 2:
          // An entry is 8 × 8 × 4 = 256 bytes, so index 255 starts at 65280 and ends at 65536, the
          // table's size.
          CopyRows(block, video_.codebook8x8.data(), 256 * std::size_t(codes_.Byte()), 8);
          break;
        case 3:
          for (int sub = 1; sub < kRoqOffsetsPerBlock; ++sub) {
            SubBlock(std::size_t(offsets[i + std::size_t(sub)]));
          }
          break;
        default:
          break;
      }
    }
  }

 private:
  void SubBlock(std::size_t block) {
    switch (codes_.Code()) {
      case 1:
        Move(block, 4);
        break;
      case 2:
        CopyRows(block, video_.codebook4x4.data(), 64 * std::size_t(codes_.Byte()), 4);
        break;
      case 3:
        // The corners go left to right, then two rows down. Each takes its index byte when
        // reached, so this order must match the stream.
        for (std::size_t quarter :
             {block, block + 8, block + 2 * stride_, block + 2 * stride_ + 8}) {
          std::size_t cell = 16 * std::size_t(codes_.Byte());
          checked_memcpy(video_.nextFrame, quarter, video_.codebook2x2, cell, 8);
          checked_memcpy(video_.nextFrame, quarter + stride_, video_.codebook2x2, cell + 8, 8);
        }
        break;
      default:
        break;
    }
  }

  // A negative source wraps to a huge offset, which the bounds check refuses.
  void Move(std::size_t block, std::size_t size) {
    std::size_t source = block + std::size_t(std::ptrdiff_t(video_.motionOffsets[codes_.Byte()]));
    for (std::size_t row = 0; row < size; ++row) {
      checked_memcpy(video_.nextFrame, block + row * stride_, video_.currentFrame,
                     source + row * stride_, size * 4);
    }
  }

  // Codebook entries lie inside their tables by construction; only the frame side is checked.
  void CopyRows(std::size_t block, const uint8_t* entry, std::size_t entryOffset,
                std::size_t size) {
    std::size_t rowBytes = size * 4;
    for (std::size_t row = 0; row < size; ++row) {
      checked_memcpy(video_.nextFrame.data(), video_.nextFrame.size(), block + row * stride_,
                     entry + entryOffset + row * rowBytes, rowBytes, 0, rowBytes);
    }
  }

  RoqVideo& video_;
  CodeReader codes_;
  std::size_t stride_;
};

void HandleFrame(RoqVideo& video, std::string_view payload, int argument) {
  if (video.frameNum < 0) throw BadROQException("ROQ_QUAD_INFO must appear before first frame");
  int mx = int8_t(argument >> 8), my = int8_t(argument & 0xFF);
  // Turns every possible motion byte into a byte offset once per frame, since the means change
  // with the frame. The low four bits set the row, the high four the column. With zero means 0x88
  // gives no shift; with both means 1, 0x87 gives 8 - 1 - 7 = 0 rows and 8 - 1 - 8 = -1 pixels, an
  // offset of -4.
  for (int m = 0; m < 256; ++m) {
    video.motionOffsets[std::size_t(m)] =
        video.stride * (8 - my - (m & 15)) + 4 * (8 - mx - (m >> 4));
  }
  FrameDecoder(video, payload).Decode();
  ++video.frameNum;
  video.frameDirty = true;
  // Exchanges the buffers without copying pixels. The next frame is then built over the one shown
  // before this, so a block with code 0 shows pixels from two frames back.
  video.currentFrame.swap(video.nextFrame);
}

}  // namespace

void R_ZeroLengthVideoBuffer() { Sys::Error("ROQ checked_memcpy: zero-length buffer"); }

void R_ClearVideo(RoqVideo& video) {
  video.state = RoqVideo::STOPPED;
  video.name.clear();
  // Swapping with an empty string releases the memory, which clear() need not do; the vectors
  // below go the same way.
  std::string().swap(video.fileData);
  video.readPos = 0;
  video.width = video.height = video.stride = 0;
  std::vector<int32_t>().swap(video.blockOffsets);
  video.frameDirty = false;
  video.startTime = 0;
  video.frameNum = 0;
  std::vector<uint8_t>().swap(video.currentFrame);
  std::vector<uint8_t>().swap(video.nextFrame);
  R_ClearVideoPictures(video);
}

// The frames keep their sizes, which a restart relies on because the info chunk does not size them
// again.
void R_ClearVideoPictures(RoqVideo& video) {
  video.motionOffsets.fill(0);
  video.codebook2x2.fill(0);
  video.codebook4x4.fill(0);
  video.codebook8x8.fill(0);
  std::fill(video.currentFrame.begin(), video.currentFrame.end(), uint8_t(0));
  std::fill(video.nextFrame.begin(), video.nextFrame.end(), uint8_t(0));
}

std::string_view R_ReadVideoBytes(RoqVideo& video, std::size_t n) {
  std::size_t pos = video.readPos;
  // The position is tested first so that the subtraction cannot wrap, and pos + n is never formed
  // for a request that is too long.
  if (pos > video.fileData.size() || video.fileData.size() - pos < n) {
    throw BadROQException("file truncated");
  }
  video.readPos = uint32_t(pos + n);
  return std::string_view(video.fileData).substr(pos, n);
}

void R_HandleVideoChunk(RoqVideo& video) {
  std::string_view header = R_ReadVideoBytes(video, kRoqHeaderSize);
  const auto* bytes = reinterpret_cast<const uint8_t*>(header.data());
  int id = bytes[0] | bytes[1] << 8;
  uint32_t size = uint32_t(bytes[2] | bytes[3] << 8 | bytes[4] << 16);
  // A size of 0 wraps to the largest unsigned value and is refused too, leaving 1 to 65536. The
  // file's opening header is read by StartVideo and RestartVideo, so its size field does not meet
  // this test.
  if (size - 1 >= kMaxChunkSize) throw BadROQException("bad frame data size");
  int argument = bytes[6] | bytes[7] << 8;
  // Moves the read position past the payload before the id is looked at, so skipped chunks need no
  // work of their own.
  std::string_view payload = R_ReadVideoBytes(video, size);
  switch (id) {
    case ROQ_QUAD_INFO:
      HandleQuadInfo(video, payload);
      break;
    case ROQ_QUAD_CODEBOOK:
      HandleCodebook(video, payload, argument);
      break;
    case ROQ_QUAD_VQ:
      HandleFrame(video, payload, argument);
      break;
    case ROQ_QUAD_JPEG:
      break;
    case ROQ_QUAD_HANG:
      throw BadROQException("ROQ_QUAD_HANG not implemented");
    case ROQ_SOUND_MONO:
    case ROQ_SOUND_STEREO:
      videoLog.Notice("sound not allowed in in-game video");
      break;
    case ROQ_PACKET:
      throw BadROQException("ROQ_PACKET not implemented");
    case ROQ_FILE_HEADER:
      video.state = RoqVideo::ENDED;
      break;
    default:
      throw BadROQException("unknown roq_id command");
  }
  // The end is marked now because another header read here would throw instead of ending the pass.
  if (video.readPos >= video.fileData.size()) video.state = RoqVideo::ENDED;
}
