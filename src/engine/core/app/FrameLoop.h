// One engine frame (Com_Frame). Main thread only.
#pragma once

#include "engine/core/FrameState.h"

// Saves changed configuration, waits for the frame-rate limit while running the event loop, runs
// the command buffer, the server frame and the client frame. A drop ends the frame early.
void Com_Frame();
