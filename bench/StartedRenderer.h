// The renderer started on SDL's offscreen driver (llvmpipe) for benchmarks of whole frames: a home
// path of its own beside the build's packages, a world loaded under start-up settings, views from
// a point at a yaw, and this thread's CPU time for the back end's share of a frame.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/filesystem/BasePaks.h"
#include "engine/filesystem/SearchPaths.h"
#include "engine/filesystem/tests/ZipWriter.h"
#include "engine/renderer/Renderer.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/state/SceneRecords.h"

namespace Bench {

constexpr int kFrameWidth = 1280;
constexpr int kFrameHeight = 720;

// Cvars that take effect when the renderer starts, by name; the window is kFrameWidth x
// kFrameHeight unless they set "r_customwidth" and "r_customheight".
using StartSettings = std::map<std::string, std::string>;
// Packages written into the home path (name to files), made only when the filesystem starts.
using ExtraPaks = std::map<std::string, std::vector<FsTest::ZipMember>> (*)();

// Makes a home path and loads the build's demo packages and the extra ones written into it,
// once per program.
inline void StartFilesystem(ExtraPaks makeExtraPaks) {
  static std::string home = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvex-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] { std::filesystem::remove_all(home); });
    return pattern;
  }();
  const std::string build = CORVEX_BINARY_DIR;
  FS::Initialize(home, build, {build + "/pkg", home + "/pkg"});
  const auto extraPaks = makeExtraPaks != nullptr
                             ? makeExtraPaks()
                             : std::map<std::string, std::vector<FsTest::ZipMember>>{};
  for (const auto& [name, files] : extraPaks) {
    if (!FsTest::WriteZipFile(home + "/pkg/" + name + "_1.cvk", files)) std::abort();
  }
  FS::RefreshPaks();
  for (const char* pak : {"testgame", "map-demo"}) {
    if (!FS_LoadPak(pak)) std::abort();
  }
  for (const auto& [name, files] : extraPaks) {
    if (!FS_LoadPak(name.c_str())) std::abort();
  }
}

// The renderer started anew for the map when the map or the settings differ from the last start.
// The first call starts the filesystem.
inline bool StartWorld(const char* map, const StartSettings& settings,
                       ExtraPaks makeExtraPaks = nullptr) {
  static bool started = false;
  static std::string loadedMap;
  static StartSettings loadedSettings;
  if (started && loadedMap == map && loadedSettings == settings) return true;
  if (!started) {
    unsetenv("DISPLAY");
    Cvar::SetValue("com_hunkMegs", "512");
    Hunk_Init();
    StartFilesystem(makeExtraPaks);
    Cvar_Set("r_mode", "-1");
    Cvar::SetValue("r_fullscreen", "off");
    std::atexit([] { GetRefAPI()->Shutdown(true); });
  } else {
    GetRefAPI()->Shutdown(false);
    Hunk_Clear();
  }
  Cvar_Set("r_customwidth", std::to_string(kFrameWidth).c_str());
  Cvar_Set("r_customheight", std::to_string(kFrameHeight).c_str());
  for (const auto& [name, value] : settings) Cvar_Set(name.c_str(), value.c_str());
  static GLConfig config;
  static GLConfigExt configExt;
  started = GetRefAPI()->BeginRegistration(&config, &configExt);
  if (!started) return false;
  GetRefAPI()->LoadWorld(map);
  loadedMap = map;
  loadedSettings = settings;
  return true;
}

// This thread's CPU time: the GL driver's threads, and the waits for them, left out.
inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

inline refdef_t ViewFrom(float x, float y, float z, float yawDegrees, int width = kFrameWidth,
                         int height = kFrameHeight) {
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

// Two frames of the view first: the programs its surfaces need are built on their first use.
inline void WarmUp(const refdef_t& view, std::span<const refEntity_t> entities = {}) {
  const refexport_t& re = *GetRefAPI();
  for (int frame = 0; frame < 2; ++frame) {
    re.BeginFrame();
    re.ClearScene();
    for (const refEntity_t& entity : entities) re.AddRefEntityToScene(&entity);
    re.RenderScene(&view);
    re.EndFrame(nullptr, nullptr);
  }
  glFinish();
}

}  // namespace Bench
