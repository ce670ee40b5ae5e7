// The framebuffer record and its binding through the state cache.
//
// Binding runs on the thread that holds the context.
#pragma once

#include "engine/renderer/gl/GLLoader.h"

constexpr int kMaxFBOName = 64;
constexpr int kMaxColorRenderbuffers = 16;

struct FBO {
  char name[kMaxFBOName];
  int index;  // in the framebuffer table
  GLuint frameBuffer;
  GLuint colorBuffers[kMaxColorRenderbuffers];
  GLuint depthBuffer;
  GLenum depthFormat;
  GLuint stencilBuffer;
  GLenum stencilFormat;
  int width, height;
};

// Null binds the window's framebuffer. Binding the current one again makes no GL call.
void R_BindFBO(FBO* fbo);
void R_BindNullFBO();
