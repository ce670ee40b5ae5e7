// What the driver can do: the GL limits and, for every optional extension, whether the renderer
// uses it (each behind a switch cvar, latched at start-up), written into glConfig and glConfigExt.
#pragma once

#include "engine/renderer/gl/GLLoader.h"

// Flags of GLimp_CheckExtension.
constexpr int kExtensionRequired = 2;  // missing is fatal
constexpr int kExtensionCore3 = 4;     // part of core OpenGL 3: available in any core context

// Decides one extension: available is the driver's report, name has no "GL_" prefix, enabled is
// the switch. Logs the decision and records the name in the enabled or missing list; a missing
// required extension is fatal. Needs no context.
bool GLimp_CheckExtension(int flags, bool available, const char* name, bool enabled);

struct VertexSkinningLimits {
  bool available;
  int bones;
};
// Pure: the bones a vertex shader can hold with maxVertexUniforms uniform components.
VertexSkinningLimits GLimp_VertexSkinningLimits(int maxVertexUniforms, bool enabled);

// Reads the limits and decides every extension, in the order the log shows. Needs the context.
void GLimp_InitExtensions();

// The framebuffer entry points, core or EXT_framebuffer_object, chosen once by
// GLimp_InitExtensions; framebuffer code calls only through it.
struct GLFramebufferFuncs {
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D;
  PFNGLFRAMEBUFFERTEXTURE3DPROC framebufferTexture3D;
  PFNGLGENERATEMIPMAPPROC generateMipmap;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage;
};
extern GLFramebufferFuncs glFboFuncs;
