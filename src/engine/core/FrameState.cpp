/*
 * Gives the shared frame state its storage; the cvar pointers are null until assigned elsewhere.
 */
#include "engine/core/FrameState.h"

bool com_fullyInitialized = false;
int com_frameTime = 0;

cvar_t* com_timescale = nullptr;
cvar_t* com_dropsim = nullptr;
cvar_t* com_speeds = nullptr;
cvar_t* sv_running = nullptr;
cvar_t* cl_running = nullptr;
cvar_t* com_unfocused = nullptr;
cvar_t* com_minimized = nullptr;
