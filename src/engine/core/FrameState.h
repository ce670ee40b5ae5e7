// The state the frame loop keeps that lower layers read: the frame's clock and the common cvars.
// Main thread only.
#pragma once

#include "engine/core/CvarRegistry.h"

// Set at the end of the engine's initialisation; the autosave waits for it.
extern bool com_fullyInitialized;
// Sys::Milliseconds taken for the current frame.
extern int com_frameTime;

// The common cvars the frame and event loops read, registered by the engine's initialisation.
extern cvar_t* com_timescale;
extern cvar_t* com_dropsim;
extern cvar_t* com_speeds;
extern cvar_t* sv_running;
extern cvar_t* cl_running;
extern cvar_t* com_unfocused;
extern cvar_t* com_minimized;
