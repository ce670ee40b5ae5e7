// The sound capture test: records from the default capture device and plays the recording back at
// once through the capture stream. Main thread only.
#pragma once

namespace Audio::AL {
class Device;
}

namespace Audio {

// Nothing while the audio system is stopped or the test runs. A capture device that does not
// open gives a warning; the test then runs without capturing anything.
void StartCaptureTest();
// Closes the capture device; the stream plays out what it holds and ends.
void StopCaptureTest();
bool IsCaptureTestRunning();
// Closes the capture device when one is open.
void CloseCaptureDevice();
// Feeds what was captured since the last frame to the capture stream.
void UpdateCaptureTest();
// The open capture device, or null.
const AL::Device* GetCaptureDevice();

}  // namespace Audio
