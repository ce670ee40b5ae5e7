// Small ROQ files made by the tests and the fuzz seeds: chunks with any header, and frame payloads
// written from block codes the way the decoder reads them; and a record playing a file's bytes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/renderer/cinematics/RoqVideo.h"

namespace RoqTest {

inline std::string Chunk(uint16_t id, uint32_t size, uint16_t argument,
                         const std::string& payload) {
  std::string bytes;
  bytes += char(id & 0xFF);
  bytes += char(id >> 8);
  bytes += char(size & 0xFF);
  bytes += char((size >> 8) & 0xFF);
  bytes += char((size >> 16) & 0xFF);
  bytes += '\0';
  bytes += char(argument & 0xFF);
  bytes += char(argument >> 8);
  return bytes + payload;
}
inline std::string Chunk(uint16_t id, uint16_t argument, const std::string& payload) {
  return Chunk(id, uint32_t(payload.size()), argument, payload);
}

inline std::string Header(uint16_t rate = 30) { return Chunk(0x1084, 0xFFFFFFu, rate, ""); }

inline std::string Info(uint16_t width, uint16_t height) {
  std::string payload;
  for (uint16_t value : {width, height, uint16_t(8), uint16_t(4)}) {
    payload += char(value & 0xFF);
    payload += char(value >> 8);
  }
  return Chunk(0x1001, 0, payload);
}

// One 2×2 cell: four lumas and the shared chroma.
struct Cell {
  uint8_t y[4];
  uint8_t u, v;
};

// A codebook of the given cells and 4×4 blocks (four cell indexes each).
inline std::string Codebook(std::initializer_list<Cell> cells,
                            std::initializer_list<std::initializer_list<uint8_t>> blocks) {
  std::string payload;
  for (const Cell& cell : cells) {
    for (uint8_t y : cell.y) payload += char(y);
    payload += char(cell.u);
    payload += char(cell.v);
  }
  for (const auto& block : blocks) {
    for (uint8_t index : block) payload += char(index);
  }
  uint16_t argument = uint16_t((cells.size() & 0xFF) << 8 | (blocks.size() & 0xFF));
  return Chunk(0x1002, argument, payload);
}

// Codes and their argument bytes in the order the decoder takes them.
class FrameWriter {
 public:
  FrameWriter& Code(int code, std::initializer_list<uint8_t> arguments = {}) {
    if (left_ == 0) {
      word_ = payload_.size();
      payload_ += std::string(2, '\0');
      left_ = 8;
    }
    --left_;
    uint16_t word = uint16_t(uint8_t(payload_[word_]) | uint8_t(payload_[word_ + 1]) << 8);
    word = uint16_t(word | (code & 3) << (2 * left_));
    payload_[word_] = char(word & 0xFF);
    payload_[word_ + 1] = char(word >> 8);
    for (uint8_t byte : arguments) payload_ += char(byte);
    return *this;
  }
  // The same code for count blocks.
  FrameWriter& Codes(int count, int code, std::initializer_list<uint8_t> arguments = {}) {
    for (int i = 0; i < count; ++i) Code(code, arguments);
    return *this;
  }
  const std::string& Payload() const { return payload_; }
  std::string Chunk(uint16_t argument = 0) const {
    return RoqTest::Chunk(0x1011, argument, payload_);
  }

 private:
  std::string payload_;
  std::size_t word_ = 0;
  int left_ = 0;
};

// A record playing bytes (header included) from its first chunk, as an open leaves it.
inline std::unique_ptr<RoqVideo> PlayingRecord(const std::string& bytes) {
  auto video = std::make_unique<RoqVideo>();
  R_ClearVideo(*video);
  video->name = "video/test.roq";
  video->fileData = bytes;
  video->readPos = kRoqHeaderSize;
  video->state = RoqVideo::PLAYING;
  video->frameNum = -1;
  return video;
}

}  // namespace RoqTest
