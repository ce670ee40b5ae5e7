#include "engine/renderer/commands/VideoFrames.h"

#include <algorithm>

#include "engine/core/Log.h"

namespace {

// The client queues one frame per list; a few more cost nothing.
constexpr int kMaxQueuedFrames = 4;

struct QueuedFrame {
  const uint8_t* buffer;
  int size;
};

RendererVideoHooks hooks;
// Written by the main thread only while no list executes, and read by the back end while one
// does: the hand-over of the list orders the two.
bool recording = false;
QueuedFrame queued[kMaxQueuedFrames];
int numQueued = 0;

bool ClientRecording() {
  return hooks.recording != nullptr && hooks.writeFrame != nullptr && hooks.recording();
}

}  // namespace

void R_SetVideoHooks(const RendererVideoHooks& videoHooks) { hooks = videoHooks; }

void R_LatchVideoRecording() { recording = ClientRecording(); }

bool RB_VideoRecording() { return recording; }

void RB_QueueVideoFrame(const uint8_t* buffer, int size) {
  QueuedFrame* end = queued + numQueued;
  QueuedFrame* same = std::find_if(
      queued, end, [buffer](const QueuedFrame& frame) { return frame.buffer == buffer; });
  if (same != end) {
    same->size = size;
  } else if (numQueued < kMaxQueuedFrames) {
    queued[numQueued++] = {buffer, size};
  } else {
    Log::Warn("Video frame skipped: %d frames already wait in this frame", kMaxQueuedFrames);
  }
}

void R_WriteQueuedVideoFrames() {
  // Emptied first: a write that fails drops out of the loop.
  const int count = numQueued;
  numQueued = 0;
  for (int i = 0; i < count && ClientRecording(); ++i) {
    hooks.writeFrame(queued[i].buffer, queued[i].size);
  }
}
