// Framebuffer objects: creation, attachments and completeness checks, the set start-up makes and
// its release, and "listFBOs".
//
// Main thread, with the context (start-up synchronises with the render thread first).
#pragma once

#include "engine/renderer/gl/GLLoader.h"

struct FBO;

constexpr int kMaxFBOs = 64;

// The framebuffers made, in creation order; emptied only by R_ShutdownFBOs.
struct FBOTable {
  FBO* fbos[kMaxFBOs];
  int count;
};
extern FBOTable fboTable;

// A new framebuffer, nothing bound. A name of 64 characters or more, a size outside
// 1..maxRenderbufferSize or a full table drops the game.
FBO* R_CreateFBO(const char* name, int width, int height);
// Whether the framebuffer is complete, with a warning naming what is wrong when not. The
// framebuffer binding is left as it was.
bool R_CheckFBO(const FBO* fbo);
// Colour attachment 0 of the bound framebuffer: a 2D texture or a cube face, or one layer of a 3D
// texture.
void R_AttachFBOTexture2D(GLenum target, GLuint texture);
void R_AttachFBOTexture3D(GLuint texture, int layer);
// The depth and the stencil attachment of the bound framebuffer.
void R_AttachFBOTexturePackedDepthStencil(GLuint texture);
// A depth renderbuffer of the framebuffer's size, attached to the bound framebuffer.
void R_CreateFBODepthBuffer(FBO* fbo);

void R_InitFBOs();
void R_ShutdownFBOs();
// "listFBOs".
void R_FBOList_f();
