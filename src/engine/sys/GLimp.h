// Starting SDL's video subsystem and opening the window with the best context it can get.
//
// Main thread only.
#pragma once

enum class GLimpStartResult : int { OK = 0, RESTART_VIDEO = 1, FAILED = 3 };

// Opens the window for mode (r_mode's values), with the context the cvars ask for or the best
// validated one, and fills the window and context fields of glConfig and glConfigExt. Fatal when
// SDL video, a display or any usable context is missing.
GLimpStartResult GLimp_StartDriverAndSetMode(int mode, bool fullscreen, bool bordered);

// Closes the window and stops SDL's video subsystem.
void GLimp_Shutdown();

// Stops SDL's video subsystem (for a restart of it).
void GLimp_QuitVideo();
