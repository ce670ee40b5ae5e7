/*
 * Brings up SDL video, picks the display and window size, and drives the window and context code
 * until a working OpenGL renderer can start. The steps of GLimp_StartDriverAndSetMode depend on
 * each other through glConfig and glConfigExt: the size must be stored before a window is made,
 * and the provided context must be read before its version and card are checked. Problems that a
 * different mode or a restart may cure come back as a result value, while a missing or too old
 * OpenGL goes to Sys::Error. GLimp_Shutdown undoes the start in reverse order, window first and
 * then SDL video.
 */
#include "engine/sys/GLimp.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Workarounds.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/sys/DriverLibraries.h"
#include "engine/sys/GLContext.h"
#include "engine/sys/GLWindow.h"
#include "engine/sys/SwapInterval.h"
#include "engine/sys/VideoModes.h"

namespace {

constexpr float kDefaultAspect = 1.333f;
constexpr VideoModeSize kFallbackResolution{640, 480};
constexpr const char* kOffscreenDriver = "offscreen";

// Without a display, and with no driver chosen by the user, SDL's offscreen driver (EGL) still
// gives a context.
bool StartVideo() {
  if (SDL_Init(SDL_INIT_VIDEO) >= 0) return true;
  // SDL also takes this hint from the environment, so a driver the user chose there is respected.
  // Once the fallback below has set the hint, a further failure ends here too.
  if (SDL_GetHint(SDL_HINT_VIDEODRIVER) != nullptr) return false;
  glconfigLog.Notice("No display to open a window on (%s), trying SDL's %s driver", SDL_GetError(),
                     kOffscreenDriver);
  SDL_SetHint(SDL_HINT_VIDEODRIVER, kOffscreenDriver);
  return SDL_Init(SDL_INIT_VIDEO) >= 0;
}

void StartVideoSubsystem() {
  // Makes repeated starts cheap: a restart that left SDL video running goes straight on with the
  // same driver.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) return;
  SDL_version version;
  SDL_GetVersion(&version);
  glconfigLog.Notice("SDL_Init( SDL_INIT_VIDEO )... ");
  glconfigLog.Notice("Using SDL version %u.%u.%u", unsigned(version.major), unsigned(version.minor),
                     unsigned(version.patch));
  if (!StartVideo()) Sys::Error("SDL_Init( SDL_INIT_VIDEO ) failed: %s", SDL_GetError());
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) Sys::Error("No video driver initialized\n");
  glconfigLog.Notice("SDL using driver \"%s\"", driver);
  Cvar_Set("r_sdlDriver", driver);
}

void ChooseDisplay() {
  int displays = SDL_GetNumVideoDisplays();
  if (displays < 1) Sys::Error("SDL_GetNumVideoDisplays failed: %s\n", SDL_GetError());
  glconfigLog.Notice("Using OpenGL ABI \"%s\"", "LEGACY");
  // Display indices start at 0, so two displays allow 0 and 1. This has to happen before
  // ReadDesktopMode, which uses the stored index.
  Cvar_CheckRange(r_displayIndex, true, 0, float(displays - 1));
  glConfig.displayIndex = r_displayIndex->integer;
}

// GLEW from 2.0 on can load core-profile contexts.
bool CheckGlewVersion() {
  const auto* version = reinterpret_cast<const char*>(glewGetString(GLEW_VERSION));
  glconfigLog.Notice("Using GLEW version %s", version);
  // The zeros make a version text that cannot be parsed count as too old for core profiles.
  int major = 0, minor = 0, micro = 0;
  std::sscanf(version, "%d.%d.%d", &major, &minor, &micro);
  if (major >= 2) return true;
  glconfigLog.Warn("GLEW version < 2.0.0 doesn't support OpenGL core profiles.");
  return false;
}

SDL_DisplayMode ReadDesktopMode() {
  SDL_DisplayMode desktop{};
  // A display that reports no height has no aspect either.
  if (SDL_GetDesktopDisplayMode(glConfig.displayIndex, &desktop) < 0 || desktop.h < 1) {
    glConfig.displayAspect = kDefaultAspect;
    glconfigLog.Warn("Cannot determine display aspect, assuming %.3f: %s", kDefaultAspect,
                     SDL_GetError());
    // Clears whatever SDL may have filled in, so that ResolveMode sees height 0 and knows the
    // resolution is unknown.
    desktop = {};
  } else {
    glConfig.displayAspect = float(desktop.w) / float(desktop.h);
    glconfigLog.Notice("Display aspect: %.3f", glConfig.displayAspect);
  }
  glConfig.displayWidth = desktop.w;
  glConfig.displayHeight = desktop.h;
  return desktop;
}

// Mode -2 is the desktop size, or 640x480 when that is unknown, and -1 is the custom size from the
// cvars. Other numbers are looked up in the mode table, and an empty result makes the start fail.
std::optional<VideoModeSize> ResolveMode(int mode, const SDL_DisplayMode& desktop) {
  if (mode == -2) {
    VideoModeSize size{desktop.w, desktop.h};
    if (desktop.h < 1) {
      size = kFallbackResolution;
      glconfigLog.Warn("Cannot determine display resolution, assuming %dx%d", size.width,
                       size.height);
    }
    glconfigLog.Notice("Display resolution: %dx%d", size.width, size.height);
    return size;
  }
  if (mode == -1) return VideoModeSize{r_customwidth->integer, r_customheight->integer};
  return GLimp_VideoModeSize(mode);
}

// Latched, yet the size chosen now is the one the next start must find.
void WriteBackSize(cvar_t* cvar, int value) {
  // The latch flag is off just for this one write and is put back straight after, so later changes
  // by the user are latched again.
  Cvar::ClearFlags(cvar->name, Cvar::LATCH_LEGACY);
  Cvar_Set(cvar->name, Str::Format("%d", value).c_str());
  Cvar::AddFlags(cvar->name, Cvar::LATCH_LEGACY);
}

// Mesa's Hyper-Z breaks R600-family cards; it can only be turned off before the driver starts.
bool DisableBrokenHyperZ() {
  // An R600_HYPERZ already in the environment wins, whether the user or an earlier pass set it.
  // This also stops a loop: after the restart the variable is there and the function returns
  // false.
  if (!Workaround::mesaAtiRv600DisableHyperZ.Get() || std::getenv("R600_HYPERZ") != nullptr ||
      glConfigExt.driverVendor != glDriverVendor_t::MESA ||
      glConfigExt.hardwareVendor != glHardwareVendor_t::ATI) {
    return false;
  }
  // Looks at the renderer string that GLimp_ReadProvidedContext stored, so it cannot run before
  // that.
  std::optional<std::string> card = Workaround::HyperZBrokenCard(glConfig.rendererString);
  if (!card) return false;
  glconfigLog.Warn("Found buggy Mesa driver with %s card, disabling Hyper-Z.", *card);
  setenv("R600_HYPERZ", "false", 1);
  // The driver has already started without the setting, so its window and context are dropped and
  // the caller asks for a video restart.
  GLimp_DestroyWindow();
  return true;
}

void CheckProvidedVersion(const GLContextConfig& chosen) {
  int major = glConfigExt.glMajor, minor = glConfigExt.glMinor;
  if (major == chosen.major && minor == chosen.minor) {
    glconfigLog.Debug("Provided OpenGL %d.%d version.", major, minor);
  } else {
    glconfigLog.Warn("Provided OpenGL %d.%d is not the same as requested %d.%d version", major,
                     minor, chosen.major, chosen.minor);
  }
  if (major < 2 || (major == 2 && minor == 0)) {
    GLimp_DestroyWindow();
    Sys::Error("OpenGL %d.%d is too old.\n\n%s", major, minor, kGLRequirementMessage);
  }
  if (major < 3 || (major == 3 && minor < 2)) {
    glconfigLog.Notice("Using GL3 Renderer in OpenGL 2.x mode...");
  } else {
    glconfigLog.Notice("Using GL3 Renderer in OpenGL 3.x mode...");
    glConfig.driverType = GLDRV_OPENGL3;
  }
}

// Needs a current context, as GLEW looks up the GL functions through it. The chosen configuration
// is used for the error text alone.
void InitGlew(const GLContextConfig& chosen) {
  GLenum result = glewInit();
  // GLEW also looks for GLX, which an EGL context (SDL's offscreen driver) does not have.
  if (result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) return;
  GLimp_DestroyWindow();
  Sys::Error(
      "GLEW initialization failed: %s.\n\nEngine successfully created\n%s context,\nThis is a "
      "GLEW issue.",
      reinterpret_cast<const char*>(glewGetErrorString(result)), GLimp_ContextDescription(chosen));
}

}  // namespace

GLimpStartResult GLimp_StartDriverAndSetMode(int mode, bool fullscreen, bool bordered) {
  StartVideoSubsystem();
  ChooseDisplay();
  glconfigLog.Notice("Initializing OpenGL display");
  bool glewSupportsCore = CheckGlewVersion();
  SDL_DisplayMode desktop = ReadDesktopMode();

  std::optional<VideoModeSize> size = ResolveMode(mode, desktop);
  if (!size) {
    glconfigLog.Notice("Invalid mode %d", mode);
    glconfigLog.Warn("GLimp: Could not set mode %d", mode);
    return GLimpStartResult::FAILED;
  }
  // Window creation takes its size from these fields, so they must be set before validation makes
  // its first window.
  glConfig.vidWidth = size->width;
  glConfig.vidHeight = size->height;
  glconfigLog.Notice("...setting mode %d: %d×%d", mode, size->width, size->height);
  // Reached just for a valid mode, and for table and desktop modes as well, so the custom size
  // cvars follow the mode in use.
  WriteBackSize(r_customwidth, size->width);
  WriteBackSize(r_customheight, size->height);

  if (!GLimp_ValidateContexts(glewSupportsCore)) return GLimpStartResult::FAILED;
  GLContextConfig chosen;
  if (!GLimp_CreateChosenContext(fullscreen, bordered, glewSupportsCore, chosen)) {
    return GLimpStartResult::FAILED;
  }
  // SDL applies the swap interval to the current context, so one must exist by now.
  GLimp_SetSwapInterval(r_swapInterval.Get());
  r_swapInterval.GetModifiedValue();
  GL_CheckErrors(__FILE__, __LINE__);

  GLimp_ReadProvidedContext(chosen);
  if (DisableBrokenHyperZ()) return GLimpStartResult::RESTART_VIDEO;

  // The window was hidden until here; it is cleared to dark grey and swapped at once, so the user
  // does not see undefined buffer contents while loading goes on.
  GLimp_ShowWindow();
  GL_ClearWindow(0.08f, 0.08f, 0.08f);
  GLimp_EndFrame();

  CheckProvidedVersion(chosen);
  InitGlew(chosen);
  // Runs after the context and GLEW are up, because it can pin just the libraries that are loaded
  // at that moment.
  GLimp_PinDriverLibraries();
  GLimp_DetectAvailableModes();
  return GLimpStartResult::OK;
}

// The window and context have to go while SDL video is still running.
void GLimp_Shutdown() {
  GLimp_DestroyWindow();
  GLimp_QuitVideo();
}

void GLimp_QuitVideo() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
