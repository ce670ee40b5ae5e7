/*
 * Serves a fixed table of sizes to the lookup and to the listing command, and separately gathers
 * the modes SDL reports for the window's display. Those are filtered, sorted by how near they come
 * to the display's aspect, joined into one string and put in a cvar. Detection reads the window
 * and glConfig.displayAspect, so both have to be set up before it runs.
 */
#include "engine/sys/VideoModes.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/sys/GLWindow.h"

Cvar::Cvar<std::string> r_availableModes("r_availableModes", "list of available resolutions",
                                         Cvar::READ_ONLY, "");

namespace {

struct VideoMode {
  const char* description;
  int width;
  int height;
  float pixelAspect;
};

// The row index is the mode number, so moving a row changes which size a number selects. With
// fewer rows than kVideoModes, the rest would be zero-filled and have a null description.
constexpr VideoMode kVideoModeTable[kVideoModes] = {
    {" 320x240", 320, 240, 1},
    {" 400x300", 400, 300, 1},
    {" 512x384", 512, 384, 1},
    {" 640x480", 640, 480, 1},
    {" 800x600", 800, 600, 1},
    {" 960x720", 960, 720, 1},
    {"1024x768", 1024, 768, 1},
    {"1152x864", 1152, 864, 1},
    {"1280x720  (16:9)", 1280, 720, 1},
    {"1280x768  (16:10)", 1280, 768, 1},
    {"1280x800  (16:10)", 1280, 800, 1},
    {"1280x1024", 1280, 1024, 1},
    {"1360x768  (16:9)", 1360, 768, 1},
    {"1440x900  (16:10)", 1440, 900, 1},
    {"1680x1050 (16:10)", 1680, 1050, 1},
    {"1600x1200", 1600, 1200, 1},
    {"1920x1080 (16:9)", 1920, 1080, 1},
    {"1920x1200 (16:10)", 1920, 1200, 1},
    {"2048x1536", 2048, 1536, 1},
    {"2560x1600 (16:10)", 2560, 1600, 1},
};

constexpr std::size_t kMaxListedModes = 128;
constexpr std::size_t kModeTextSize = 1024;

}  // namespace

std::optional<VideoModeSize> GLimp_VideoModeSize(int mode) {
  if (mode < 0 || mode >= kVideoModes) return std::nullopt;
  return VideoModeSize{kVideoModeTable[mode].width, kVideoModeTable[mode].height};
}

int GLimp_CompareModes(const SDL_DisplayMode& a, const SDL_DisplayMode& b, float displayAspect) {
  constexpr float kAspectTolerance = 0.001f;
  float aspectA = float(a.w) / float(a.h);
  float aspectB = float(b.w) / float(b.h);
  // Positive when b is nearer to the display's aspect. On a 16:9 display, 1024x768 against
  // 1280x720 gives about 0.444 - 0, so the result is 1 and b goes first.
  float difference = std::fabs(aspectA - displayAspect) - std::fabs(aspectB - displayAspect);
  if (difference > kAspectTolerance) return 1;
  if (difference < -kAspectTolerance) return -1;
  // Widened before the multiplication, so that the product is not computed in int.
  long long areaA = (long long)a.w * a.h;
  long long areaB = (long long)b.w * b.h;
  return areaA < areaB ? -1 : areaA > areaB ? 1 : 0;
}

bool GLimp_DetectAvailableModes() {
  SDL_Window* window = GLimp_Window();
  int display = SDL_GetWindowDisplayIndex(window);
  SDL_DisplayMode windowMode;
  if (display < 0 || SDL_GetWindowDisplayMode(window, &windowMode) < 0) {
    glconfigLog.Warn("Couldn't get window display mode: %s", SDL_GetError());
    return true;
  }
  std::vector<SDL_DisplayMode> modes;
  int count = SDL_GetNumDisplayModes(display);
  // The cap counts the modes kept, not those SDL lists. A negative count, SDL's error result,
  // skips the loop and leaves the cvar as it was.
  for (int i = 0; i < count && modes.size() < kMaxListedModes; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) < 0) continue;
    if (mode.w == 0 || mode.h == 0) {
      glconfigLog.Notice("Display supports any resolution");
      return true;
    }
    // SDL can list one size several times with different formats and refresh rates; matching both
    // to the window's drops those variants.
    if (mode.format == windowMode.format && mode.refresh_rate == windowMode.refresh_rate) {
      modes.push_back(mode);
    }
  }
  float aspect = glConfig.displayAspect;
  std::sort(modes.begin(), modes.end(),
            [aspect](const SDL_DisplayMode& a, const SDL_DisplayMode& b) {
              return GLimp_CompareModes(a, b, aspect) < 0;
            });

  std::string text;
  for (const SDL_DisplayMode& mode : modes) {
    std::string entry = Str::Format("%ux%u ", unsigned(mode.w), unsigned(mode.h));
    // Keeps the text to 1023 characters at most. The loop goes on after a skip because a later,
    // shorter entry may still fit.
    if (text.size() + entry.size() >= kModeTextSize) {
      glconfigLog.Warn("Skipping mode %ux%u, buffer too small", unsigned(mode.w), unsigned(mode.h));
      continue;
    }
    text += entry;
  }
  if (text.empty()) return true;
  glconfigLog.Notice("Available modes: '%s'", text);
  Cvar::SetValueForce("r_availableModes", text);
  return true;
}

void R_ListModes_f() {
  for (int mode = 0; mode < kVideoModes; ++mode) {
    Log::Notice("Mode %-2d: %s", mode, kVideoModeTable[mode].description);
  }
}
