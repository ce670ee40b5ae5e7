// Draining the GL error queue where r_checkGLErrors asks for it.
#pragma once

// Warns about every pending GL error, naming the source position; nothing while r_checkGLErrors
// is below 1 or the render thread owns the context.
void GL_CheckErrors(const char* file, int line);
