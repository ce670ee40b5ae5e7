// The sound capture test: records from the default capture device and plays it back at once.
//
// FIXME: the capture test's commands do not exist yet, so it never runs and no capture device is
// ever open; these keep their places in the audio system's stop and frame.
#pragma once

namespace Audio {

bool IsCaptureTestRunning();
void StopCaptureTest();
// Closes the capture device when one is open.
void CloseCaptureDevice();
// Feeds what was captured since the last frame to the test's stream.
void UpdateCaptureTest();

}  // namespace Audio
