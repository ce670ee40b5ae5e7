/*
 * Keeps the frames of a capture in memory: opening discards the last capture's frames, writes copy
 * bytes only while it runs, and closing leaves them readable.
 */
#include "engine/client/avi/VideoSink.h"

namespace {

bool capturing = false;
std::vector<std::vector<uint8_t>> frames;

}  // namespace

bool CL_VideoRecording() { return capturing; }

void CL_WriteAVIVideoFrame(const uint8_t* buffer, int size) {
  if (!capturing || size < 0) return;
  frames.emplace_back(buffer, buffer + size);
}

void CL_CloseAVI() { capturing = false; }

void CL_OpenVideoSink() {
  frames.clear();
  capturing = true;
}

const std::vector<std::vector<uint8_t>>& CL_VideoSinkFrames() { return frames; }
