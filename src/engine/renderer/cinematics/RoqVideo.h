// One open ROQ video and its decoder: the record, the chunk reader over the file held in memory,
// the vector-quantisation frame decoder and the YUV conversion.
//
// A record is touched by one thread at a time: the main thread while it is opened, the thread
// that runs the back end while it plays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The chunk ids of a ROQ file.
enum roq_id : uint16_t {
  ROQ_QUAD_INFO = 0x1001,
  ROQ_QUAD_CODEBOOK = 0x1002,
  ROQ_QUAD_VQ = 0x1011,
  ROQ_QUAD_JPEG = 0x1012,
  ROQ_QUAD_HANG = 0x1013,
  ROQ_SOUND_MONO = 0x1020,
  ROQ_SOUND_STEREO = 0x1021,
  ROQ_PACKET = 0x1030,
  ROQ_FILE_HEADER = 0x1084,
};

constexpr int kRoqHeaderSize = 8;
constexpr int kRoqMaxDimension = 4096;
constexpr int kRoqCodebookEntries = 256;
// Each 8×8 block is followed by its four 4×4 blocks in the block list.
constexpr int kRoqOffsetsPerBlock = 5;

// A malformed ROQ file: the video that reads it stops.
class BadROQException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RoqVideo {
  enum State : int32_t { STOPPED = 0, PLAYING = 1, ENDED = 2 };

  int32_t state;
  std::string name;
  std::string fileData;
  uint32_t readPos;
  int32_t width, height;
  int32_t stride;
  std::vector<int32_t> blockOffsets;
  bool frameDirty;
  int32_t startTime;
  int32_t frameNum;
  // RGBA rows from the top; currentFrame is shown, nextFrame is built over the frame before it.
  std::vector<uint8_t> currentFrame;
  std::vector<uint8_t> nextFrame;
  std::array<int32_t, 256> motionOffsets;
  // Pixels as the bytes red, green, blue, alpha, laid out as they are copied into a frame.
  std::array<uint8_t, kRoqCodebookEntries * 4 * 4> codebook2x2;
  std::array<uint8_t, kRoqCodebookEntries * 16 * 4> codebook4x4;
  std::array<uint8_t, kRoqCodebookEntries * 64 * 4> codebook8x8;
};

// Empties the record in place (it is large and must not move).
void R_ClearVideo(RoqVideo& video);
// Zeroes the codebooks, the motion offsets and both frames for a new pass.
void R_ClearVideoPictures(RoqVideo& video);

// The next n bytes of fileData, a view valid while fileData is unchanged; throws "file truncated"
// and reads nothing when fewer remain.
std::string_view R_ReadVideoBytes(RoqVideo& video, std::size_t n);

// One pixel, 0 to 255 each, as the bytes red, green, blue, 255 (in the word's value order).
uint32_t R_YUVToRGBA(int y, int u, int v);

// Stops the program: the decoder never copies before the frame arrays are sized.
[[noreturn]] void R_ZeroLengthVideoBuffer();

// Copies len bytes when both ranges lie inside their buffers, else throws "checked_memcpy out of
// bounds". The frame forms stop the program on an empty frame array. Inline: every block row of
// a frame goes through here.
inline void checked_memcpy(uint8_t* dst, std::size_t dstSize, std::size_t dstOffset,
                           const uint8_t* src, std::size_t srcSize, std::size_t srcOffset,
                           std::size_t len) {
  if (srcOffset > srcSize || srcSize - srcOffset < len || dstOffset > dstSize ||
      dstSize - dstOffset < len) {
    throw BadROQException("checked_memcpy out of bounds");
  }
  std::memcpy(dst + dstOffset, src + srcOffset, len);
}
inline void checked_memcpy(std::vector<uint8_t>& dst, std::size_t dstOffset,
                           const std::vector<uint8_t>& src, std::size_t srcOffset,
                           std::size_t len) {
  if (dst.empty() || src.empty()) R_ZeroLengthVideoBuffer();
  checked_memcpy(dst.data(), dst.size(), dstOffset, src.data(), src.size(), srcOffset, len);
}
inline void checked_memcpy(std::vector<uint8_t>& dst, std::size_t dstOffset,
                           const std::array<uint8_t, kRoqCodebookEntries * 4 * 4>& src,
                           std::size_t srcOffset, std::size_t len) {
  if (dst.empty()) R_ZeroLengthVideoBuffer();
  checked_memcpy(dst.data(), dst.size(), dstOffset, src.data(), src.size(), srcOffset, len);
}

// Reads one chunk at readPos and acts on it; marks the video ended at the end of the data. Throws
// BadROQException for a malformed chunk.
void R_HandleVideoChunk(RoqVideo& video);
