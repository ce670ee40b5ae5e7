// The video frames of the client's capture (see refexport_t::TakeVideoFrame for the buffers).
#pragma once

#include <cstdint>

// Main thread: queues the reading of the window's bottom-left width × height pixels; nothing
// before the renderer is registered.
void RE_TakeVideoFrame(int width, int height, uint8_t* captureBuffer, uint8_t* encodeBuffer,
                       bool motionJpeg);
