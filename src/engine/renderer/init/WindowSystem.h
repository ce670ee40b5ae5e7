// The renderer's window-system start and stop: the window and context, driver detection and
// extensions, input, the shader set and the default GL state, in that order.
//
// Main thread only.
#pragma once

#include "engine/renderer/Renderer.h"

// False when no window could be opened, even in 640x480 windowed.
bool GLimp_Init();

// Input, shaders, the context, the window and SDL video go; glConfig is cleared.
void GLimp_ShutdownWindowSystem();
