// Video frames the back end captures for the client: encoded on the thread that executes the list
// and handed to the client by the main thread once that list has finished, as FileWrites.h does
// with files, so that the client's capture stays main-thread only.
#pragma once

#include <cstdint>

// The client's capture (CL_VideoRecording and CL_WriteAVIVideoFrame), installed by the client.
struct RendererVideoHooks {
  bool (*recording)() = nullptr;
  void (*writeFrame)(const uint8_t* buffer, int size) = nullptr;
};
void R_SetVideoHooks(const RendererVideoHooks& hooks);

// Main thread, while no list executes: whether the client captures, for the list about to be
// executed.
void R_LatchVideoRecording();
// Back end: that answer.
bool RB_VideoRecording();
// Back end: size bytes of buffer (the encode buffer of a video frame) are a frame for the client.
// A later frame of the same list into the same buffer takes the place of the first.
void RB_QueueVideoFrame(const uint8_t* buffer, int size);
// Main thread, while no list executes: hands the queued frames to the client while it still
// captures.
void R_WriteQueuedVideoFrames();
