/*
 * Asks SDL for a swap interval and, each time it is refused, moves on to the next fall-back, until
 * one is taken or 0 itself is refused.
 */
#include "engine/sys/SwapInterval.h"

#include <SDL.h>

#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/renderer/gl/GLConfig.h"

Cvar::Modified<Cvar::Range<Cvar::Cvar<int>>> r_swapInterval(
    "r_swapInterval", "enable vsync on every Nth frame, negative for apdative",
    Cvar::ARCHIVE_WHEN_SET, 0, -5, 5);

int GLimp_FallbackSwapInterval(int interval) {
  // -2 leads to 2, then 1, then 0, so a chain takes at most four tries.
  if (interval < 0) return std::abs(interval);
  return interval > 1 ? 1 : 0;
}

bool GLimp_SetSwapInterval(int interval) {
  while (SDL_GL_SetSwapInterval(interval) == -1) {
    if (interval < 0) {
      glconfigLog.Warn("Adaptive sync is unsupported, fallback to generic sync: %s",
                       SDL_GetError());
    } else if (interval > 1) {
      glconfigLog.Warn("Sync interval %d is unsupported, fallback to 1: %s", interval,
                       SDL_GetError());
    } else if (interval == 1) {
      glconfigLog.Warn("Sync is unsupported, disabling sync: %s", SDL_GetError());
    } else {
      glconfigLog.Warn("Can't disable sync, something is wrong: %s", SDL_GetError());
      // 0 falls back to itself, so without this return the loop would repeat for as long as SDL
      // refuses.
      return false;
    }
    interval = GLimp_FallbackSwapInterval(interval);
  }
  return true;
}
