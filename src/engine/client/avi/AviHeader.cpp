#include "engine/client/avi/AviHeader.h"

#include <cstring>

#include "engine/core/System.h"

namespace Avi {
namespace {

constexpr int kMaxOpenChunks = 16;
// AVIF_HASINDEX | AVIF_ISINTERLEAVED.
constexpr int kMainHeaderFlags = 0x110;
constexpr int kBitmapInfoSize = 40;

// Writes the header front to back; each chunk's size is patched in when it ends.
class ChunkWriter {
 public:
  explicit ChunkWriter(std::array<uint8_t, kHeaderSize>& out) : out_(out) {}

  void Tag(const char* fourCC) { Bytes(fourCC, 4); }
  void U16(int value) {
    out_[pos_++] = uint8_t(value);
    out_[pos_++] = uint8_t(unsigned(value) >> 8);
  }
  void U32(int value) {
    U16(int(unsigned(value) & 0xffffu));
    U16(int(unsigned(value) >> 16));
  }
  void Zeros(int count) {
    std::memset(out_.data() + pos_, 0, std::size_t(count));
    pos_ += count;
  }

  // A chunk of that tag whose size follows once it ends; lists have their kind after the size.
  void StartChunk(const char* fourCC) {
    if (depth_ == kMaxOpenChunks) Sys::Drop("ERROR: Top of chunkstack breached");
    Tag(fourCC);
    stack_[depth_++] = pos_;
    U32(0);
  }
  void EndChunk() {
    if (depth_ == 0) Sys::Drop("ERROR: Bottom of chunkstack breached");
    const int sizeField = stack_[--depth_];
    const int end = pos_;
    pos_ = sizeField;
    U32(end - sizeField - 4);
    pos_ = end;
  }
  void PatchU32(int at, int value) {
    const int end = pos_;
    pos_ = at;
    U32(value);
    pos_ = end;
  }

 private:
  void Bytes(const char* bytes, int count) {
    std::memcpy(out_.data() + pos_, bytes, std::size_t(count));
    pos_ += count;
  }

  std::array<uint8_t, kHeaderSize>& out_;
  int pos_ = 0;
  int stack_[kMaxOpenChunks] = {};
  int depth_ = 0;
};

void WriteMainHeader(ChunkWriter& w, const HeaderFields& f) {
  w.StartChunk("avih");
  w.U32(f.framePeriodMicroseconds);
  // Wraps, as the 32-bit field does, for a rate no player asks for.
  w.U32(int(unsigned(f.maxFrameSize) * unsigned(f.frameRate)));
  w.U32(0);
  w.U32(kMainHeaderFlags);
  w.U32(f.numVideoFrames);
  w.U32(0);
  w.U32(1);
  w.U32(f.maxFrameSize);
  w.U32(f.width);
  w.U32(f.height);
  w.Zeros(16);
  w.EndChunk();
}

void WriteStreamHeader(ChunkWriter& w, const HeaderFields& f) {
  w.StartChunk("strh");
  w.Tag("vids");
  if (f.motionJpeg) {
    w.Tag("MJPG");
  } else {
    w.U32(0);
  }
  w.U32(0);
  w.U16(0);
  w.U16(0);
  w.U32(0);
  w.U32(1);
  w.U32(f.frameRate);
  w.U32(0);
  w.U32(f.numVideoFrames);
  w.U32(f.maxFrameSize);
  w.U32(-1);
  w.U32(0);
  w.U16(0);
  w.U16(0);
  w.U16(f.width);
  w.U16(f.height);
  w.EndChunk();
}

void WriteStreamFormat(ChunkWriter& w, const HeaderFields& f) {
  w.StartChunk("strf");
  w.U32(kBitmapInfoSize);
  w.U32(f.width);
  w.U32(f.height);
  w.U16(1);
  w.U16(24);
  if (f.motionJpeg) {
    w.Tag("MJPG");
    w.U32(int(unsigned(f.width) * unsigned(f.height)));
  } else {
    w.U32(0);
    w.U32(int(unsigned(f.width) * unsigned(f.height) * 3u));
  }
  w.Zeros(16);
  w.EndChunk();
}

}  // namespace

std::array<uint8_t, kHeaderSize> BuildHeader(const HeaderFields& fields) {
  std::array<uint8_t, kHeaderSize> header{};
  ChunkWriter w(header);
  // The RIFF and movi chunks stay open: their sizes are known only when the capture closes.
  w.StartChunk("RIFF");
  w.Tag("AVI ");
  w.StartChunk("LIST");
  w.Tag("hdrl");
  WriteMainHeader(w, fields);
  w.StartChunk("LIST");
  w.Tag("strl");
  WriteStreamHeader(w, fields);
  WriteStreamFormat(w, fields);
  w.EndChunk();
  w.EndChunk();
  w.StartChunk("LIST");
  w.Tag("movi");
  w.PatchU32(4, fields.riffSize);
  w.PatchU32(kMoviOffset + 4, fields.moviSize);
  return header;
}

}  // namespace Avi
