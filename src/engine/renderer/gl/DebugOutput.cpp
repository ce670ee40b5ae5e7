/*
 * Connects the driver's debug messages to the engine log, and the renderer's own trace comments to
 * the driver's debug stream. GLimp_DebugCallback passes each message with the current cvar values
 * to GLimp_DebugMessageText, and logs a warning when text comes back. GL_LogComment goes the other
 * way, so with the callback installed an inserted comment can return through the same filter.
 */
#include "engine/renderer/gl/DebugOutput.h"

#include <algorithm>
#include <cstring>

#include "engine/core/CvarRegistry.h"
#include "engine/core/Log.h"
#include "engine/renderer/settings/LegacyCvars.h"

Cvar::Cvar<bool> r_glDebugProfile("r_glDebugProfile", "Enable GL debug message callback",
                                  Cvar::NONE, false);

namespace {

Cvar::Range<Cvar::Cvar<int>> r_glDebugMode(
    "r_glDebugMode",
    "GL debug message callback mode: 0: none, 1: error, 2: deprecated, 3: undefined, 4: "
    "portability, 5: performance,6: other, 7: all",
    Cvar::NONE, 0, 0, 7);
Cvar::Range<Cvar::Cvar<int>> r_glDebugSeverity(
    "r_glDebugSeverity",
    "minimum severity of r_glDebugProfile messages (1=NOTIFICATION, 2=LOW, 3=MEDIUM, 4=HIGH)",
    Cvar::NONE, 2, 1, 4);

constexpr int kCommentSize = 4096;
constexpr int kAllTypesMode = 7;

// Modes 1 to 6 keep one type each.
constexpr GLenum kModeTypes[] = {
    GL_DEBUG_TYPE_ERROR,       GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR,
    GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_TYPE_PERFORMANCE,         GL_DEBUG_TYPE_OTHER};

const char* TypeName(GLenum type) {
  switch (type) {
    case GL_DEBUG_TYPE_ERROR:
      return "DEBUG_TYPE_ERROR";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR:
      return "DEBUG_TYPE_DEPRECATED_BEHAVIOR";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR:
      return "DEBUG_TYPE_UNDEFINED_BEHAVIOR";
    case GL_DEBUG_TYPE_PORTABILITY:
      return "DEBUG_TYPE_PORTABILITY";
    case GL_DEBUG_TYPE_PERFORMANCE:
      return "DEBUG_TYPE_PERFORMANCE";
    case GL_DEBUG_TYPE_OTHER:
      return "DEBUG_TYPE_OTHER";
    case GL_DEBUG_TYPE_MARKER:
      return "DEBUG_TYPE_MARKER";
    default:
      return "DEBUG_TYPE_UNKNOWN";
  }
}

struct Severity {
  const char* name;
  int rank;
};

Severity SeverityOf(GLenum severity) {
  switch (severity) {
    case GL_DEBUG_SEVERITY_NOTIFICATION:
      return {"notification", 1};
    case GL_DEBUG_SEVERITY_LOW:
      return {"low", 2};
    case GL_DEBUG_SEVERITY_MEDIUM:
      return {"med", 3};
    case GL_DEBUG_SEVERITY_HIGH:
      return {"high", 4};
    default:
      // An unknown severity ranks as low: it passes the default minimum of 2 and is dropped from 3
      // up.
      return {"none", 2};
  }
}

// The default logger's level, but every message of a noisy driver gets through.
const Log::Logger& DebugOutputLogger() {
  // Created on first use and not deleted, so a late message during shutdown still finds a live
  // logger.
  static Log::Logger* logger = [] {
    auto* created = new Log::Logger("default");
    created->SetSuppression(false);
    return created;
  }();
  return *logger;
}

}  // namespace

std::optional<std::string> GLimp_DebugMessageText(int mode, int minimumSeverity, GLenum type,
                                                  GLenum severity, std::string_view message) {
  if (mode <= 0) return std::nullopt;
  // Mode 2 reads kModeTypes[1], the deprecated type. From mode 7 up the type is not tested, and
  // the min keeps the index within the six entries.
  if (mode < kAllTypesMode && type != kModeTypes[std::min(mode, kAllTypesMode - 1) - 1]) {
    return std::nullopt;
  }
  Severity rated = SeverityOf(severity);
  if (rated.rank < minimumSeverity) return std::nullopt;
  return Str::Format("%s: severity: %s msg: %s", TypeName(type), rated.name, message);
}

void GLAPIENTRY GLimp_DebugCallback(GLenum, GLenum type, GLuint, GLenum severity, GLsizei length,
                                    const GLchar* message, const void*) {
  // A negative length is taken to mean null-terminated text.
  std::string_view text =
      length >= 0 ? std::string_view(message, std::size_t(length)) : std::string_view(message);
  std::optional<std::string> line =
      GLimp_DebugMessageText(r_glDebugMode.Get(), r_glDebugSeverity.Get(), type, severity, text);
  // Passed as an argument, not as the format, so percent signs in a driver message stay plain
  // text.
  if (line) DebugOutputLogger().Warn("%s", *line);
}

// The cvar's record comes from the renderer's start (main thread): the render thread traces too.
bool GL_LogCommentsEnabled() {
  return r_logFile != nullptr && r_logFile->integer != 0 && GLEW_ARB_debug_output;
}

void GL_LogComment(std::string_view text) {
  if (!GL_LogCommentsEnabled()) return;
  char buffer[kCommentSize];
  // The view need not end in a null, so the text is copied and one byte kept for the terminator.
  std::size_t length = std::min(text.size(), std::size_t(kCommentSize - 1));
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
  // As type other and medium severity, the comment passes the callback's filter in modes 6 and 7
  // with a minimum severity of at most 3.
  glDebugMessageInsertARB(GL_DEBUG_SOURCE_APPLICATION_ARB, GL_DEBUG_TYPE_OTHER_ARB, 0,
                          GL_DEBUG_SEVERITY_MEDIUM_ARB, GLsizei(length), buffer);
}
