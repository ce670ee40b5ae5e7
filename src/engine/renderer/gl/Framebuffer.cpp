/*
 * Binds framebuffers through glFboFuncs and records the current one in glState.currentFBO, so
 * binding it again skips the GL call.
 */
#include "engine/renderer/gl/Framebuffer.h"

#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/Extensions.h"
#include "engine/renderer/gl/GLState.h"

void R_BindFBO(FBO* fbo) {
  if (fbo == nullptr) {
    R_BindNullFBO();
    return;
  }
  GL_LogComment("--- R_BindFBO( %s ) ---\n", fbo->name);
  if (glState.currentFBO == fbo) return;
  glFboFuncs.bindFramebuffer(GL_FRAMEBUFFER, fbo->frameBuffer);
  glState.currentFBO = fbo;
}

void R_BindNullFBO() {
  GL_LogComment("--- R_BindNullFBO ---\n");
  if (glState.currentFBO == nullptr) return;
  glFboFuncs.bindFramebuffer(GL_FRAMEBUFFER, 0);
  // Also clears the renderbuffer binding, which R_BindFBO leaves alone.
  glFboFuncs.bindRenderbuffer(GL_RENDERBUFFER, 0);
  glState.currentFBO = nullptr;
}
