// The video frames of the client's capture: raw frames read straight into the encode buffer,
// motion JPEG read into the capture buffer and encoded into the encode buffer. Back end;
// allocation-free for raw frames.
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

// The GL packs the rows as a raw frame wants them, straight into the encode buffer; only the
// padding is left to zero.
int ReadRaw(const VideoFrameCommand& cmd) {
  const int row = RB_PackedRowSize(cmd.width, 4);
  GLint alignment = 1;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, cmd.width, cmd.height, GL_BGR, GL_UNSIGNED_BYTE, cmd.encodeBuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  const std::size_t padding = std::size_t(row - cmd.width * 3);
  for (int y = 0; y < cmd.height && padding != 0; ++y) {
    std::memset(cmd.encodeBuffer + std::size_t(row) * std::size_t(y + 1) - padding, 0, padding);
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
  if (!motionJpeg) {
    RB_QueueVideoFrame(encodeBuffer, ReadRaw(*this));
    return NextCommand(this);
  }
  GLint alignment = 1;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  const auto address = reinterpret_cast<std::uintptr_t>(captureBuffer);
  uint8_t* readStart =
      captureBuffer + (alignment - address % std::uintptr_t(alignment)) % alignment;
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, readStart);
  const int size = EncodeJPEG(*this, readStart, RB_PackedRowSize(width, alignment));
  if (size > 0) {
    RB_QueueVideoFrame(encodeBuffer, size);
  } else {
    Log::Warn("Video frame skipped: its motion JPEG does not fit the %d bytes of a raw frame",
              RawFrameSize(width, height));
  }
  return NextCommand(this);
}
