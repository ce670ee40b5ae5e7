// The one way into OpenGL: GLEW's loader and its extension flags. Only the renderer's GL layer and
// the window and context glue include it.
#pragma once

#include <GL/glew.h>
