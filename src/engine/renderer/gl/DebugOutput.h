// The GL debug-output stream: the callback that logs the driver's messages, its filter, and trace
// comments the renderer inserts into the stream.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/Cvar.h"
#include "engine/core/Format.h"
#include "engine/renderer/gl/GLLoader.h"

// Asks for a debug context; latched.
extern Cvar::Cvar<bool> r_glDebugProfile;

// Pure: the warning text for one message, or nothing when mode (r_glDebugMode) or the minimum
// severity rank (r_glDebugSeverity) drops it.
std::optional<std::string> GLimp_DebugMessageText(int mode, int minimumSeverity, GLenum type,
                                                  GLenum severity, std::string_view message);

void GLAPIENTRY GLimp_DebugCallback(GLenum source, GLenum type, GLuint id, GLenum severity,
                                    GLsizei length, const GLchar* message, const void* userParam);

// With r_logFile on and debug output available, inserts the text (at most 4095 characters) into
// the stream; otherwise nothing.
void GL_LogComment(std::string_view text);
bool GL_LogCommentsEnabled();
// Formats the comment only when it is inserted: hot paths log with this.
template <typename Arg, typename... Args>
void GL_LogComment(std::string_view format, const Arg& arg, const Args&... args) {
  if (GL_LogCommentsEnabled()) GL_LogComment(Str::Format(format, arg, args...));
}
