// OpenGL context configurations: the candidates validation tries, their description, and the
// configuration the user's cvars request. Pure, needs no window or context.
#pragma once

#include <span>
#include <string>

enum class GLProfile : int { UNDEFINED = 0, COMPATIBILITY = 1, CORE = 2 };

struct GLContextConfig {
  int major = 0;
  int minor = 0;
  GLProfile profile = GLProfile::UNDEFINED;
  int colorBits = 0;
  bool operator==(const GLContextConfig&) const = default;
  bool IsSet() const { return major != 0; }
};

// What the engine needs of the driver, told with every "too old" and "not available" error.
inline constexpr const char* kGLRequirementMessage =
    "You need a graphics card with drivers supporting at least\nOpenGL 3.2 or OpenGL 2.1 with "
    "EXT_framebuffer_object.";

struct GLContextCandidate {
  int major;
  int minor;
  GLProfile profile;
  // A flagged row ends validation once it works: it is the context the engine prefers.
  bool flagged;
};

// Highest first.
std::span<const GLContextCandidate> GLimp_ContextCandidates();
// Colour depths tried, in order.
std::span<const int> GLimp_CandidateColorBits();

// "24-bit OpenGL 3.2 core".
std::string GLimp_ContextDescription(const GLContextConfig& config);

// The r_gl* and r_colorbits cvars as validation reads them.
struct GLContextRequest {
  std::string profile;  // "core", "compat" or anything else for no preference
  int major;
  int minor;
  int colorBits;
};

// The configuration the request asks for, starting from the preferred one; logs each choice the
// request forces. glewSupportsCore is false for a GLEW too old for core profiles.
GLContextConfig GLimp_RequestedContext(const GLContextConfig& preferred,
                                       const GLContextRequest& request, bool glewSupportsCore);
