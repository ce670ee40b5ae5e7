// The one way into OpenGL: GLEW's loader and its extension flags. Only the renderer's layers that
// make GL objects or execute commands, and the window and context glue, include it; state changes
// and bindings go through the state cache (GLState.h) and the binding calls beside it.
#pragma once

#include <GL/glew.h>
