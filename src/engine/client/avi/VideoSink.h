// The client's video capture as the renderer and the engine's shutdown see it. Main thread only.
//
// FIXME: the AVI writer is not built yet. Until it is, a capture keeps the frames it is handed in
// memory, and nothing but the tests starts one.
#pragma once

#include <cstdint>
#include <vector>

// True while a capture takes frames.
bool CL_VideoRecording();
// Appends one frame of size bytes; nothing without a capture.
void CL_WriteAVIVideoFrame(const uint8_t* buffer, int size);
// Ends the capture; its frames stay readable until the next one opens.
void CL_CloseAVI();

// Starts a capture with no frames.
void CL_OpenVideoSink();
// The frames of the last capture, in the order they came.
const std::vector<std::vector<uint8_t>>& CL_VideoSinkFrames();
