// Choosing the OpenGL context: validation of what the driver really delivers (once per process),
// the context the cvars request, and the checks of what the driver then provided.
//
// Main thread only, during renderer start-up.
#pragma once

#include "engine/sys/ContextConfig.h"

// What validation found survives renderer restarts: it runs at most once per process unless
// r_glExtendedValidation asks again for a highest context.

// A new context on the current window; false when SDL cannot make one. A context that cannot
// tell its version is fatal.
bool GLimp_ValidateContext(const GLContextConfig& config);
// Window and context for a labelled configuration ("custom" or "preferred").
bool GLimp_TryContext(bool fullscreen, bool bordered, const char* label,
                      const GLContextConfig& config);

// Validates unless an earlier start did. False when a window for validation cannot be made; no
// context at all is fatal.
bool GLimp_ValidateContexts(bool glewSupportsCore);

// Makes the window and context for the requested configuration, or the preferred one; false when
// neither can be made. Records the chosen and highest versions in glConfigExt.
bool GLimp_CreateChosenContext(bool fullscreen, bool bordered, bool glewSupportsCore,
                               GLContextConfig& chosen);

// Records the profile, colour depth, flags, version and strings the driver provided in glConfig
// and glConfigExt, warning where they differ from the chosen configuration.
void GLimp_ReadProvidedContext(const GLContextConfig& chosen);
