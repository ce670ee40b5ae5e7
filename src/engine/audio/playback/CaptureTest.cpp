#include "engine/audio/playback/CaptureTest.h"

namespace Audio {

bool IsCaptureTestRunning() { return false; }

void StopCaptureTest() {}

void CloseCaptureDevice() {}

void UpdateCaptureTest() {}

}  // namespace Audio
