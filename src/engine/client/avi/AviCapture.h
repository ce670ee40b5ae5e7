// The client's AVI capture: one video frame per client frame, motion JPEG or raw 24-bit, written
// under the home path with its index collected in "<name>.index.dat" until the capture closes.
// A failed write ends the capture and drops with "Failed to write avi file". Main thread only:
// the renderer hands its frames over on the main thread.
#pragma once

#include <cstdint>
#include <string_view>

// Opens a capture into name (under the home path); false when one is open already,
// "cl_aviFrameRate" is below 1 or a file cannot be opened.
bool CL_OpenAVIForWriting(std::string_view name);
// True while a capture is open.
bool CL_VideoRecording();
// Appends one encoded frame of size bytes; nothing without a capture. A frame that would take the
// file past its size limit goes nowhere: the capture goes on in "<name>_".
void CL_WriteAVIVideoFrame(const uint8_t* buffer, int size);
// Writes the index and the final header and closes the file; false without a capture or when the
// index cannot be read back.
bool CL_CloseAVI();

// The client frame's capture step for a frame of msec milliseconds: while a capture is open in
// state 8, asks the renderer for a frame and gives the frame length fixed to the capture's rate;
// msec otherwise.
int CL_CaptureVideoFrame(int msec);

// Tests: the largest file size before a capture rolls over (INT32_MAX by default).
void CL_SetAVISizeLimitForTests(int64_t limit);
