/*
 * Makes framebuffer objects, gives them attachments, checks them and deletes them at shutdown.
 * R_CreateFBO enters each record in fboTable, which the shutdown and the listing later walk. The
 * attach functions act on whichever framebuffer is bound, so a caller creates, binds, attaches and
 * then checks, in that order. Records live in hunk memory: shutdown deletes their OpenGL objects
 * and empties the table but does not free the records.
 */
#include "engine/renderer/framebuffers/Framebuffers.h"

#include <algorithm>
#include <string>

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/Extensions.h"
#include "engine/renderer/gl/Framebuffer.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"

FBOTable fboTable;

namespace {

// Null for a status not listed, which tells R_CheckFBO to print the number instead.
const char* StatusText(GLenum status) {
  switch (status) {
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
      return "Framebuffer incomplete attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
      return "Framebuffer incomplete, missing attachment";
    case GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS_EXT:
      return "Framebuffer incomplete, attached images must have same dimensions";
    case GL_FRAMEBUFFER_INCOMPLETE_FORMATS_EXT:
      return "Framebuffer incomplete, attached images must have same format";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER:
      return "Framebuffer incomplete, missing draw buffer";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER:
      return "Framebuffer incomplete, missing read buffer";
    case GL_FRAMEBUFFER_UNSUPPORTED:
      return "Unsupported framebuffer format";
    default:
      return nullptr;
  }
}

// The six cube face targets have consecutive values from positive X to negative Z, so one range
// covers them.
bool IsTexture2DTarget(GLenum target) {
  return target == GL_TEXTURE_2D ||
         (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z);
}

// Zeroing the name through the reference marks the slot as empty, so a second call deletes
// nothing.
void DeleteRenderbuffer(GLuint& renderbuffer) {
  if (renderbuffer != 0) glFboFuncs.deleteRenderbuffers(1, &renderbuffer);
  renderbuffer = 0;
}

}  // namespace

FBO* R_CreateFBO(const char* name, int width, int height) {
  // At least one byte of the name field is kept for the terminator, hence >= and not >.
  if (std::string_view(name).size() >= std::size_t(kMaxFBOName)) {
    Sys::Drop("R_CreateFBO: \"%s\" is too long", name);
  }
  if (width < 1 || width > glConfigExt.maxRenderbufferSize) {
    Sys::Drop("R_CreateFBO: bad width %i", width);
  }
  if (height < 1 || height > glConfigExt.maxRenderbufferSize) {
    Sys::Drop("R_CreateFBO: bad height %i", height);
  }
  // The last of the checks, all of which come before the allocation and the table entry.
  if (fboTable.count == kMaxFBOs) Sys::Drop("R_CreateFBO: MAX_FBOS hit");

  // The renderbuffer names are not set here, yet R_CreateFBODepthBuffer and the shutdown compare
  // them with 0, so this relies on the hunk handing out zeroed memory.
  auto* fbo = static_cast<FBO*>(Hunk_Alloc(int(sizeof(FBO))));
  T_strncpyz(fbo->name, name, int(sizeof(fbo->name)));
  fbo->width = width;
  fbo->height = height;
  // The index is the record's place in the table, so it has to be taken before the count goes up.
  fbo->index = fboTable.count;
  fboTable.fbos[fboTable.count++] = fbo;
  glFboFuncs.genFramebuffers(1, &fbo->frameBuffer);
  return fbo;
}

bool R_CheckFBO(const FBO* fbo) {
  GLint previous = 0;
  // The check needs its framebuffer bound and binds it with direct OpenGL calls. The earlier
  // binding is put back, or a caller's next attachment would land on the wrong framebuffer.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glFboFuncs.bindFramebuffer(GL_FRAMEBUFFER, fbo->frameBuffer);
  // Has to be read before the old binding returns, as it reports on the bound framebuffer.
  GLenum status = glFboFuncs.checkFramebufferStatus(GL_FRAMEBUFFER);
  glFboFuncs.bindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  if (status == GL_FRAMEBUFFER_COMPLETE) return true;
  if (const char* text = StatusText(status)) {
    Log::Warn("R_CheckFBO: (%s) %s", fbo->name, text);
  } else {
    Log::Warn("R_CheckFBO: (%s) unknown error 0x%X", fbo->name, status);
  }
  return false;
}

void R_AttachFBOTexture2D(GLenum target, GLuint texture) {
  if (!IsTexture2DTarget(target)) {
    Log::Warn("R_AttachFBOTexture2D: invalid target %i", int(target));
    return;
  }
  // Index 0 is valid only if the driver reports at least one colour attachment; otherwise the
  // framebuffer is left unchanged.
  if (glConfigExt.maxColorAttachments < 1) {
    Log::Warn("R_AttachFBOTexture2D: invalid attachment index %i", 0);
    return;
  }
  glFboFuncs.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
}

void R_AttachFBOTexture3D(GLuint texture, int layer) {
  if (glConfigExt.maxColorAttachments < 1) {
    Log::Warn("R_AttachFBOTexture3D: invalid attachment index %i", 0);
    return;
  }
  glFboFuncs.framebufferTexture3D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_3D, texture, 0,
                                  layer);
}

// One texture serves both attachment points, so its format must hold depth and stencil together.
void R_AttachFBOTexturePackedDepthStencil(GLuint texture) {
  glFboFuncs.framebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
  glFboFuncs.framebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
}

void R_CreateFBODepthBuffer(FBO* fbo) {
  fbo->depthFormat = GL_DEPTH_COMPONENT24;
  // Only the first call generates and attaches a renderbuffer, and the framebuffer must be bound
  // for it. A later call gives the same renderbuffer new storage at the record's size, and the
  // attachment stands.
  bool attach = fbo->depthBuffer == 0;
  if (attach) glFboFuncs.genRenderbuffers(1, &fbo->depthBuffer);
  glFboFuncs.bindRenderbuffer(GL_RENDERBUFFER, fbo->depthBuffer);
  glFboFuncs.renderbufferStorage(GL_RENDERBUFFER, fbo->depthFormat, fbo->width, fbo->height);
  if (attach) {
    glFboFuncs.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                       fbo->depthBuffer);
  }
  GL_CheckErrors(__FILE__, __LINE__);
}

void R_ShutdownFBOs() {
  Log::Debug("------- R_ShutdownFBOs -------");
  R_BindNullFBO();
  // The record holds 16 colour renderbuffers, whatever the driver could attach.
  int colorSlots = std::clamp(glConfigExt.maxColorAttachments, 0, kMaxColorRenderbuffers);
  for (int i = 0; i < fboTable.count; ++i) {
    FBO* fbo = fboTable.fbos[i];
    for (int slot = 0; slot < colorSlots; ++slot) DeleteRenderbuffer(fbo->colorBuffers[slot]);
    DeleteRenderbuffer(fbo->depthBuffer);
    DeleteRenderbuffer(fbo->stencilBuffer);
    if (fbo->frameBuffer != 0) glFboFuncs.deleteFramebuffers(1, &fbo->frameBuffer);
    fboTable.fbos[i] = nullptr;
  }
  fboTable.count = 0;
}

void R_FBOList_f() {
  Log::Notice("             size       name");
  Log::Notice("%s", std::string(58, '-'));
  for (int i = 0; i < fboTable.count; ++i) {
    const FBO* fbo = fboTable.fbos[i];
    Log::Notice("  %4i: %4i %4i %s", i, fbo->width, fbo->height, fbo->name);
  }
  Log::Notice(" %i FBOs", fboTable.count);
}
