// What the client runs on: the renderer, audio and the cgame module, started when it is missing
// and stopped around every level and restart. Main thread only.
#pragma once

// Starts what does not run yet (nothing while "cl_running" is 0): the renderer with the client's
// shaders and console font, audio, and a cgame module for the menus. A renderer that cannot start
// is fatal; audio and a menu module that cannot start are warned about and left out.
void CL_StartSubsystems();
// Stops all sounds, the cgame module and the renderer (keeping its window), the game module of a
// local server that no longer runs, and clears the hunk.
void CL_ShutdownAndClearHunk();

// "vid_restart": the renderer with a new window and the cgame module, which loads the level again
// when one is loaded.
void CL_Vid_Restart_f();
// "snd_restart": audio, then what "vid_restart" restarts.
void CL_Snd_Restart_f();
