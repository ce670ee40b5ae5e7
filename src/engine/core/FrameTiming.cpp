#include "engine/core/FrameTiming.h"

#include <algorithm>

namespace FrameTiming {
namespace {

FrameLimit LimitFromRate(int rate) {
  if (rate < 0) return {1, 2};
  if (rate == 0) return {kShortestLimitedFrame, 2};
  int minMsec = std::max(1000 / rate, kShortestLimitedFrame);
  return {minMsec, minMsec > kShortestLimitedFrame ? 1 : 2};
}

}  // namespace

FrameLimit ClientFrameLimit(const FrameRateSettings& settings) {
  if (settings.timedemo) return {0, 2};
  int rate = settings.maxFps;
  if (settings.minimized && settings.maxFpsMinimized != 0) {
    rate = settings.maxFpsMinimized;
  } else if (settings.unfocused && settings.maxFpsUnfocused != 0) {
    rate = settings.maxFpsUnfocused;
  }
  return LimitFromRate(rate);
}

int FrameTimePassedOn(int msec, int fixedFrameTime, float timescale, bool serverRunning) {
  if (fixedFrameTime > 0) {
    msec = fixedFrameTime;
  } else if (fixedFrameTime < 0) {
    msec = timescale != 0.0f ? 1 : fixedFrameTime;
  } else if (timescale != 0.0f) {
    // Bounded before the conversion: the clamp below caps the result anyway, and a product out of
    // int range (or not a number) must not reach it.
    double scaled = float(msec) * timescale;
    if (!(scaled >= 1.0)) scaled = 1.0;
    msec = int(std::min(scaled, double(kMaxFrameMsec)));
  }
  return std::min(msec, serverRunning ? kMaxFrameMsecWithServer : kMaxFrameMsec);
}

}  // namespace FrameTiming
