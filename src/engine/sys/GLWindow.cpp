/*
 * Owns the one SDL window and its GL context, both held in static variables that are null while
 * nothing exists. GLimp_RecreateWindowWhenChanged compares the wanted size, configuration and
 * flags with those remembered from the last call and either adjusts the window or replaces it.
 * Replacing the window also deletes its context, so a caller that needs one must create it again
 * afterwards. SDL attributes are set before the window is made and stay in force for the context
 * creation that follows.
 */
#include "engine/sys/GLWindow.h"

#include <array>
#include <cstdint>
#include <cstdlib>

#include "engine/core/Command.h"
#include "engine/core/Log.h"
#include "engine/core/Version.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/settings/LegacyCvars.h"

Cvar::Modified<Cvar::Cvar<bool>> r_fullscreen("r_fullscreen", "use full-screen window",
                                              Cvar::ARCHIVE_WHEN_SET, true);
Cvar::Modified<Cvar::Cvar<bool>> r_noBorder("r_noBorder", "draw window without border",
                                            Cvar::ARCHIVE_WHEN_SET, false);

namespace {

SDL_Window* window = nullptr;
SDL_GLContext context = nullptr;

// What the existing window was made with; the flags start as a windowed, borderless window.
struct LastWindow {
  int width = 0;
  int height = 0;
  GLContextConfig config;
  bool fullscreen = false;
  bool bordered = false;
};
// Outlives the window it describes. That does no harm, as a null window forces a new one whatever
// is remembered here.
LastWindow last;

constexpr int kIconSize = 32;

// A light diamond on a dark ground, as 32-bit RGBA pixel values.
std::array<std::uint32_t, kIconSize * kIconSize> MakeIcon() {
  std::array<std::uint32_t, kIconSize * kIconSize> icon{};
  constexpr int kCenter = kIconSize / 2;
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      // Adding the horizontal and vertical distance gives a diamond. With the centre at 16, pixel
      // (3, 16) has distance 13 and is light, while (2, 16) has 14 and is dark.
      int distance = std::abs(x - kCenter) + std::abs(y - kCenter);
      icon[std::size_t(y * kIconSize + x)] = distance < kCenter - 2 ? 0xffd8c8a0u : 0xff302418u;
    }
  }
  return icon;
}

void SetIcon() {
  // Static because the SDL surface points at these pixels instead of copying them; freeing the
  // surface leaves them alone.
  static std::array<std::uint32_t, kIconSize* kIconSize> pixels = MakeIcon();
  // The masks put red in the lowest byte, so 0xffd8c8a0 is red a0, green c8, blue d8 and fully
  // opaque.
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceFrom(pixels.data(), kIconSize, kIconSize, 32, kIconSize * 4, 0x000000ff,
                               0x0000ff00, 0x00ff0000, 0xff000000);
  // A missing icon does not stop the window from being used.
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// Must run before SDL_CreateWindow, which picks the pixel format from these values. SDL treats the
// channel sizes as minimums, so the driver may give more than was asked for.
void SetAttributes(const GLContextConfig& config) {
  // 16-bit colour asks for at least 4 bits per channel; other depths ask for 8.
  int channelBits = config.colorBits == 16 ? 4 : 8;
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, channelBits);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, channelBits);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, channelBits);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // "Don't care" rather than 0: no visual of a software X server matches "not accelerated".
  SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, r_glAllowSoftware->integer != 0 ? -1 : 1);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, config.major);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, config.minor);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, config.profile == GLProfile::CORE
                                                       ? SDL_GL_CONTEXT_PROFILE_CORE
                                                       : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, r_glDebugProfile.Get() ? SDL_GL_CONTEXT_DEBUG_FLAG : 0);
}

// An ordinary bordered window has an empty label, and the caller then leaves out the blank after
// it, so the log reads "SDL window" with a single space.
const char* WindowLabel(bool fullscreen, bool bordered) {
  if (fullscreen) return "fullscreen";
  return bordered ? "" : "borderless";
}

void MinimizeWindow_f() {
  // The command can be called while no window exists.
  if (window != nullptr) SDL_MinimizeWindow(window);
}

}  // namespace

SDL_Window* GLimp_Window() { return window; }

// Overwrites the static window pointer without destroying what it held, so GLimp_DestroyWindow
// must come first. On failure the pointer is null.
bool GLimp_CreateWindow(bool fullscreen, bool bordered, const GLContextConfig& config) {
  SetAttributes(config);
  // Hidden until GLimp_ShowWindow, so the windows that validation makes and drops do not flash on
  // the screen.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
  if (r_allowResize->integer != 0) flags |= SDL_WINDOW_RESIZABLE;
  if (!bordered) flags |= SDL_WINDOW_BORDERLESS;
  int display = r_displayIndex->integer;
  // SDL packs the display index into the position value, which is why the same number serves as
  // both x and y.
  int position = r_centerWindow->integer != 0 ? int(SDL_WINDOWPOS_CENTERED_DISPLAY(display))
                                              : int(SDL_WINDOWPOS_UNDEFINED_DISPLAY(display));

  const char* label = WindowLabel(fullscreen, bordered);
  const char* blank = label[0] != '\0' ? " " : "";
  window = SDL_CreateWindow(Version::kGameName, position, position, glConfig.vidWidth,
                            glConfig.vidHeight, flags);
  if (window == nullptr) {
    glconfigLog.Warn("SDL %d×%d %s%swindow not created", glConfig.vidWidth, glConfig.vidHeight,
                     label, blank);
    glconfigLog.Warn("SDL_CreateWindow failed: %s", SDL_GetError());
    return false;
  }
  int x, y, width, height;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &width, &height);
  glconfigLog.Debug("SDL %s%swindow created at %d,%d with %d×%d size", label, blank, x, y, width,
                    height);
  SetIcon();
  return true;
}

bool GLimp_RecreateWindowWhenChanged(bool fullscreen, bool bordered,
                                     const GLContextConfig& config) {
  if (window == nullptr || glConfig.vidWidth != last.width || glConfig.vidHeight != last.height ||
      !(config == last.config)) {
    // Stored before the attempt. If creation fails, the window is null and the next call tries
    // again regardless of these values.
    last.width = glConfig.vidWidth;
    last.height = glConfig.vidHeight;
    last.config = config;
    GLimp_DestroyWindow();
    if (!GLimp_CreateWindow(fullscreen, bordered, config)) return false;
  }
  if (fullscreen != last.fullscreen) {
    const char* mode = fullscreen ? "fullscreen" : "windowed";
    // When SDL cannot switch the existing window, a new one is made with the flag set from the
    // start. This loses the context too.
    if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0) {
      GLimp_DestroyWindow();
      if (!GLimp_CreateWindow(fullscreen, bordered, config)) return false;
      glconfigLog.Debug("SDL window recreated as %s.", mode);
    } else {
      glconfigLog.Debug("SDL window set as %s.", mode);
    }
  }
  if (bordered != last.bordered) {
    SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
    glconfigLog.Debug("SDL window set as %s.", bordered ? "bordered" : "borderless");
  }
  // Reached just on success, so after a failure the remembered flags are still the earlier ones.
  last.fullscreen = fullscreen;
  last.bordered = bordered;
  return true;
}

// The context goes first because it was made for this window. Calling it again with nothing left
// does nothing.
void GLimp_DestroyWindow() {
  GLimp_DeleteContext();
  if (window == nullptr) return;
  int x, y, width, height;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &width, &height);
  glconfigLog.Debug("Destroying %d×%d SDL window at %d,%d", width, height, x, y);
  SDL_DestroyWindow(window);
  window = nullptr;
}

bool GLimp_CreateContext() {
  // The old context is gone even if the new one fails, so there is then no context at all. A new
  // one becomes current on the calling thread.
  GLimp_DeleteContext();
  context = SDL_GL_CreateContext(window);
  return context != nullptr;
}

void GLimp_DeleteContext() {
  if (context == nullptr) return;
  SDL_GL_DeleteContext(context);
  context = nullptr;
}

void GLimp_MakeCurrent() { SDL_GL_MakeCurrent(window, context); }

// A GL context can be current on one thread at a time, so the owner must let go before another
// thread takes it.
void GLimp_ReleaseCurrent() { SDL_GL_MakeCurrent(window, nullptr); }

void GLimp_ShowWindow() { SDL_ShowWindow(window); }

bool GLimp_IsFullscreen() { return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0; }

bool GLimp_SetFullscreen(bool fullscreen) {
  if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN : 0) != 0) {
    Log::Warn("SDL_SetWindowFullscreen failed: %s", SDL_GetError());
    return false;
  }
  // Updated just after SDL agreed, so the next comparison in GLimp_RecreateWindowWhenChanged
  // starts from the window's real state.
  last.fullscreen = fullscreen;
  return true;
}

void GLimp_SetBordered(bool bordered) {
  SDL_SetWindowBordered(window, bordered ? SDL_TRUE : SDL_FALSE);
  last.bordered = bordered;
}

// A frame drawn to the front buffer is already visible and needs no swap.
void GLimp_EndFrame() {
  // The frame's own draw buffer: the render thread must not read the cvar the console may change.
  if (glState.drawBuffer == GL_FRONT) return;
  SDL_GL_SwapWindow(window);
}

void GLimp_RegisterMinimizeCommand() { Cmd_AddCommand("minimize", MinimizeWindow_f); }
