// The GL state the renderer keeps beside the context.
//
// FIXME: only what start-up writes; the state cache of blending, depth, bindings and matrices
// joins it with the back end.
#pragma once

#include "engine/renderer/gl/GLLoader.h"

struct GLState {
  // 16 / vidWidth and 16 / vidHeight: one light tile in normalised device units.
  float tileStep[2];
  // The one vertex-array object a core context needs, bound for its whole life; 0 when none.
  GLuint vertexArray;
};
extern GLState glState;

// With a core-profile context, creates and binds the vertex-array object.
void GL_CreateVertexArray();
void GL_DeleteVertexArray();

// Turns off the vertex attribute arrays the renderer uses (0 to 6).
void GL_DisableVertexAttribArrays();

// Clears the window's framebuffer to an opaque colour: its first picture.
void GL_ClearWindow(float red, float green, float blue);

// The state every new context starts from.
// FIXME: the state cache is not built yet; nothing is set.
void GL_SetDefaultState();
