/*
 * Empties GL's pending errors into log warnings, each with a readable name and the caller's source
 * position.
 */
#include "engine/renderer/gl/GLErrors.h"

#include "engine/core/Log.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/settings/LegacyCvars.h"

namespace {

std::string ErrorName(GLenum error) {
  switch (error) {
    case GL_INVALID_ENUM:
      return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
      return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
      return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW:
      return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW:
      return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY:
      return "GL_OUT_OF_MEMORY";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
      return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_TABLE_TOO_LARGE:
      return "GL_TABLE_TOO_LARGE";
    default:
      // An unlisted code is shown in hexadecimal, so 0x0507 reads as 0x507.
      return Str::Format("0x%X", error);
  }
}

}  // namespace

void GL_CheckErrors(const char* file, int line) {
  // A null cvar counts as checking turned off.
  if (r_checkGLErrors == nullptr || r_checkGLErrors->integer < 1 || glConfig.smpActive) return;
  // GL can hold several error flags and glGetError clears one per call, so the loop runs until
  // none is left.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
    Log::Warn("OpenGL error %s detected at %s:%d", ErrorName(error), file, line);
  }
}
