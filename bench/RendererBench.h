// What the benchmarks that start the renderer share: a home path of their own for the process,
// the CPU time of the drawing thread, and a view of the world at the window's size.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/core/MathVector.h"
#include "engine/renderer/state/SceneRecords.h"

namespace Bench {

// Made once, removed when the process ends.
inline const std::string& TemporaryHome() {
  static std::string home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(home); });
    return pattern;
  }();
  return home;
}

// This thread's CPU time: the GL driver's threads, and the waits for them, left out.
inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

inline refdef_t ViewFrom(int width, int height, float x, float y, float z, float yawDegrees) {
  refdef_t view{};
  view.width = width;
  view.height = height;
  view.fovX = 90;
  view.fovY = 59;
  const float yaw = yawDegrees * float(M_PI) / 180;
  view.viewAxis[0][0] = std::cos(yaw);
  view.viewAxis[0][1] = std::sin(yaw);
  view.viewAxis[1][0] = -std::sin(yaw);
  view.viewAxis[1][1] = std::cos(yaw);
  view.viewAxis[2][2] = 1;
  VectorSet(view.viewOrigin, x, y, z);
  return view;
}

}  // namespace Bench
