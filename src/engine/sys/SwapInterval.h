// The swap interval, with its fall-back chain for drivers that refuse an interval.
#pragma once

#include "engine/core/Cvar.h"

extern Cvar::Modified<Cvar::Range<Cvar::Cvar<int>>> r_swapInterval;

// The interval to try after the driver refused this one: an adaptive (negative) interval falls
// back to its absolute value, one above 1 to 1, 1 to 0; nothing after 0.
int GLimp_FallbackSwapInterval(int interval);

// Sets the interval or the first of its fall-backs the driver takes; false when even 0 fails.
// Needs the context on this thread.
bool GLimp_SetSwapInterval(int interval);
