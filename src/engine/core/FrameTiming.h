// The client frame loop's time rules: how long a frame must last and how much time it passes on to
// the server and client frames. Pure functions of their inputs.
#pragma once

namespace FrameTiming {

// Frames shorter than this make the loop wait, and the wait sleeps until margin milliseconds
// before the deadline, then polls events busily.
struct FrameLimit {
  int minMsec;
  int margin;
  bool operator==(const FrameLimit&) const = default;
};

// Frame rates above this are capped: a frame takes at least this many milliseconds.
constexpr int kShortestLimitedFrame = 3;
// Longest frame time passed on while a local server runs, and while none does.
constexpr int kMaxFrameMsecWithServer = 200;
constexpr int kMaxFrameMsec = 5000;

struct FrameRateSettings {
  bool timedemo;
  int maxFps;           // "common.framerate.max"; 0 for unlimited, negative for 1 ms frames
  int maxFpsUnfocused;  // used while unfocused, when not 0
  int maxFpsMinimized;  // used while minimized, when not 0
  bool unfocused;
  bool minimized;
};

FrameLimit ClientFrameLimit(const FrameRateSettings& settings);

// The frame time passed on from msec real milliseconds, after "common.fixedFrameTime",
// "timescale" and the clamp.
int FrameTimePassedOn(int msec, int fixedFrameTime, float timescale, bool serverRunning);

}  // namespace FrameTiming
