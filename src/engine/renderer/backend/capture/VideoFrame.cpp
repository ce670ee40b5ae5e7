// The video frames of the client's capture: the window read into the capture buffer, encoded into
// the encode buffer, raw or as motion JPEG. Back end; allocation-free for raw frames.
#include "engine/renderer/backend/capture/VideoFrame.h"

#include <cstring>

#include "engine/core/Log.h"
#include "engine/renderer/backend/capture/ReadPixels.h"
#include "engine/renderer/commands/FrameData.h"
#include "engine/renderer/commands/VideoFrames.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/imagefiles/ImageEncoders.h"

namespace {

// The rows of a raw frame: B, G, R pixels, zero-padded to 4 bytes, bottom-up.
int RawFrameSize(int width, int height) { return RB_PackedRowSize(width, 4) * height; }

int EncodeRaw(const VideoFrameCommand& cmd, const uint8_t* pixels, int sourceRow) {
  const int row = RB_PackedRowSize(cmd.width, 4);
  const int padding = row - cmd.width * 3;
  for (int y = 0; y < cmd.height; ++y) {
    const uint8_t* in = pixels + std::size_t(sourceRow) * std::size_t(y);
    uint8_t* out = cmd.encodeBuffer + std::size_t(row) * std::size_t(y);
    for (int x = 0; x < cmd.width; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
    std::memset(out, 0, std::size_t(padding));
  }
  return row * cmd.height;
}

int EncodeJPEG(const VideoFrameCommand& cmd, uint8_t* pixels, int sourceRow) {
  const std::size_t row = std::size_t(cmd.width) * 3;
  // Rows only move toward the start, so each overlapping move is safe.
  for (int y = 0; y < cmd.height; ++y) {
    std::memmove(cmd.captureBuffer + row * std::size_t(y),
                 pixels + std::size_t(sourceRow) * std::size_t(y), row);
  }
  return SaveJPGToBuffer(cmd.encodeBuffer, RawFrameSize(cmd.width, cmd.height), cmd.width,
                         cmd.height, cmd.captureBuffer);
}

}  // namespace

void RE_TakeVideoFrame(int width, int height, uint8_t* captureBuffer, uint8_t* encodeBuffer,
                       bool motionJpeg) {
  if (!rendererGlobals.registered) return;
  auto* cmd = R_GetCommandBuffer<VideoFrameCommand>();
  if (cmd == nullptr) return;
  cmd->width = width;
  cmd->height = height;
  cmd->captureBuffer = captureBuffer;
  cmd->encodeBuffer = encodeBuffer;
  cmd->motionJpeg = motionJpeg;
}

const RenderCommand* VideoFrameCommand::ExecuteSelf() const {
  if (!RB_VideoRecording()) return NextCommand(this);
  GLint alignment = 1;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  const auto address = reinterpret_cast<std::uintptr_t>(captureBuffer);
  uint8_t* readStart =
      captureBuffer + (alignment - address % std::uintptr_t(alignment)) % alignment;
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, readStart);
  const int sourceRow = RB_PackedRowSize(width, alignment);
  if (!motionJpeg) {
    RB_QueueVideoFrame(encodeBuffer, EncodeRaw(*this, readStart, sourceRow));
    return NextCommand(this);
  }
  const int size = EncodeJPEG(*this, readStart, sourceRow);
  if (size > 0) {
    RB_QueueVideoFrame(encodeBuffer, size);
  } else {
    Log::Warn("Video frame skipped: its motion JPEG does not fit the %d bytes of a raw frame",
              RawFrameSize(width, height));
  }
  return NextCommand(this);
}
