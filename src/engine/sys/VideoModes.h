// Video modes: the r_mode table, the display modes SDL lists, and "listModes".
#pragma once

#include <SDL.h>

#include <optional>

#include "engine/core/Cvar.h"

extern Cvar::Cvar<std::string> r_availableModes;

struct VideoModeSize {
  int width;
  int height;
};

constexpr int kVideoModes = 20;
// The size of r_mode 0 to 19; nothing for other modes (-2 and -1 are resolved by the caller).
std::optional<VideoModeSize> GLimp_VideoModeSize(int mode);

// Order of display modes: the aspect nearer the display's first, then the smaller area; negative
// when a comes first.
int GLimp_CompareModes(const SDL_DisplayMode& a, const SDL_DisplayMode& b, float displayAspect);

// Lists the window display's modes of the window's format and refresh rate in r_availableModes,
// unless the display takes any size. Always true.
bool GLimp_DetectAvailableModes();

// "listModes": the r_mode table.
void R_ListModes_f();
