// The game window and its GL context, through SDL: creation for one context configuration,
// re-creation when the configuration changes, destruction, the buffer swap and "minimize".
//
// Main thread only while no render thread owns the context; GLimp_EndFrame and the context's
// hand-over run wherever the back end runs.
#pragma once

#include <SDL.h>

#include "engine/core/Cvar.h"
#include "engine/sys/ContextConfig.h"

// The frame end applies their changes to the window.
extern Cvar::Modified<Cvar::Cvar<bool>> r_fullscreen;
extern Cvar::Modified<Cvar::Cvar<bool>> r_noBorder;

// The game window; null while there is none.
SDL_Window* GLimp_Window();

// A hidden window of glConfig.vidWidth x glConfig.vidHeight for the configuration; false when SDL
// refuses it.
bool GLimp_CreateWindow(bool fullscreen, bool bordered, const GLContextConfig& config);
// Keeps the window when its size and configuration are those asked for, else makes a new one;
// then applies the fullscreen and border flags.
bool GLimp_RecreateWindowWhenChanged(bool fullscreen, bool bordered, const GLContextConfig& config);
// Deletes the context, then the window.
void GLimp_DestroyWindow();

// Replaces the window's context by a new one made with the attributes of the last window; false
// when SDL cannot make it.
bool GLimp_CreateContext();
void GLimp_DeleteContext();

// Makes the window's context current on the calling thread, or leaves the thread without one.
void GLimp_MakeCurrent();
void GLimp_ReleaseCurrent();

// Shows the window.
void GLimp_ShowWindow();
bool GLimp_IsFullscreen();
// Switches the window into or out of fullscreen; false, with a warning, when SDL cannot.
bool GLimp_SetFullscreen(bool fullscreen);
void GLimp_SetBordered(bool bordered);
// Swaps the window's buffers unless the frame draws to the front buffer.
void GLimp_EndFrame();

// Registers "minimize" (once per process).
void GLimp_RegisterMinimizeCommand();
