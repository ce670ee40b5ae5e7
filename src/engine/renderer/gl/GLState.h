// The GL state the renderer keeps beside the context.
//
// FIXME: only what start-up writes; the state cache of blending, depth, bindings and matrices
// joins it with the back end.
#pragma once

#include "engine/renderer/gl/GLLoader.h"

struct ShaderProgram;

struct GLState {
  // 16 / vidWidth and 16 / vidHeight: one light tile in normalised device units.
  float tileStep[2];
  // The one vertex-array object a core context needs, bound for its whole life; 0 when none.
  GLuint vertexArray;
  // The permutation glUseProgram last made current; null for none.
  ShaderProgram* currentProgram;
};
extern GLState glState;

// With a core-profile context, creates and binds the vertex-array object.
void GL_CreateVertexArray();
void GL_DeleteVertexArray();

// Turns off the vertex attribute arrays the renderer uses (0 to 6).
void GL_DisableVertexAttribArrays();

// Clears the window's framebuffer to an opaque colour: its first picture.
void GL_ClearWindow(float red, float green, float blue);

// Makes the permutation current unless it already is; null is GL_BindNullProgram.
void GL_BindProgram(ShaderProgram* program);
// Leaves no program current.
void GL_BindNullProgram();

// The state every new context starts from.
// FIXME: the state cache is not built yet; nothing is set.
void GL_SetDefaultState();
