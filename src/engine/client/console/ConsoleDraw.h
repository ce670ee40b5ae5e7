// The console's drawing: the layout of each drawn frame and the frame itself (background,
// border, version lines, input line, scrollback, scrollbar and the "con_debug" lines), through the
// renderer's 2D operations. Main thread only; drawing a frame allocates nothing.
#pragma once

// Whether the console shows: open, opening or still closing.
bool Con_IsShown();
// Puts the cvars that give no usable console back to their defaults, then computes the layout
// and the line width.
void Con_UpdateLayout();
// One frame of the console, its layout first.
void Con_DrawConsole();
