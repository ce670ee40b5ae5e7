// The frame rate the application object measures, kept here so that core code ("showfps") can
// read it without depending on the application. Main thread only.
#pragma once

namespace Application {

// Frames per second as last measured; 0 until the application reports one.
float GetFps();
// Called by the application object's frame with its new measurement.
void SetFps(float fps);

}  // namespace Application
