/*
 * Holds the table of OpenGL contexts worth trying and turns the user's request into one concrete
 * configuration. Validation walks the two spans and settles on a preferred context;
 * GLimp_RequestedContext then overlays the request on it, field by field, and whatever the request
 * leaves open comes from the preferred one. The result may equal the preferred configuration,
 * which the caller takes as nothing special having been asked for.
 */
#include "engine/sys/ContextConfig.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/gl/GLConfig.h"

namespace {

// Order and flags work together: without extended validation the walk starts at 3.2 core and drops
// straight to 2.1, as 3.1 and 3.0 are unflagged.
constexpr GLContextCandidate kCandidates[] = {
    {4, 6, GLProfile::CORE, false},          {4, 5, GLProfile::CORE, false},
    {4, 4, GLProfile::CORE, false},          {4, 3, GLProfile::CORE, false},
    {4, 2, GLProfile::CORE, false},          {4, 1, GLProfile::CORE, false},
    {4, 0, GLProfile::CORE, false},          {3, 3, GLProfile::CORE, false},
    {3, 2, GLProfile::CORE, true},           {3, 1, GLProfile::COMPATIBILITY, false},
    {3, 0, GLProfile::COMPATIBILITY, false}, {2, 1, GLProfile::COMPATIBILITY, true},
    {2, 0, GLProfile::COMPATIBILITY, true},  {1, 5, GLProfile::COMPATIBILITY, true},
    {1, 4, GLProfile::COMPATIBILITY, true},  {1, 3, GLProfile::COMPATIBILITY, true},
    {1, 2, GLProfile::COMPATIBILITY, true},  {1, 1, GLProfile::COMPATIBILITY, true},
    {1, 0, GLProfile::COMPATIBILITY, true},
};
static_assert(std::size(kCandidates) == 19);

constexpr int kColorBits[] = {24, 16};

// True for 2.x, 3.0 and 3.1, since core profiles begin with OpenGL 3.2.
bool NeedsCompatibility(int major, int minor) { return major == 2 || (major == 3 && minor < 2); }

}  // namespace

std::span<const GLContextCandidate> GLimp_ContextCandidates() { return kCandidates; }

std::span<const int> GLimp_CandidateColorBits() { return kColorBits; }

std::string GLimp_ContextDescription(const GLContextConfig& config) {
  return Str::Format("%d-bit OpenGL %d.%d %s", config.colorBits, config.major, config.minor,
                     config.profile == GLProfile::CORE ? "core" : "compatibility");
}

GLContextConfig GLimp_RequestedContext(const GLContextConfig& preferred,
                                       const GLContextRequest& request, bool glewSupportsCore) {
  // The profile starts as UNDEFINED, which means "not decided yet" until the fallback near the
  // end.
  GLContextConfig requested;
  if (preferred.profile == GLProfile::CORE && Str::IsIEqual(request.profile, "compat")) {
    glconfigLog.Debug("Compatibility profile is forced by r_glProfile");
    requested.profile = GLProfile::COMPATIBILITY;
  }
  if (preferred.profile == GLProfile::COMPATIBILITY && Str::IsIEqual(request.profile, "core")) {
    if (!glewSupportsCore) {
      glconfigLog.Debug("Core profile is ignored from r_glProfile");
    } else {
      glconfigLog.Debug("Core profile is forced by r_glProfile");
      requested.profile = GLProfile::CORE;
    }
  }

  int minor = std::max(request.minor, 0);
  // A major version below 1 silently means no preference; 1 also gets a warning. In both cases the
  // requested minor is dropped along with it.
  if (request.major < 2) {
    if (request.major == 1) {
      glconfigLog.Warn("OpenGL %d.%d is not supported, trying %d.%d instead", request.major, minor,
                       preferred.major, preferred.minor);
    }
    requested.major = preferred.major;
    requested.minor = preferred.minor;
  } else {
    requested.major = request.major;
    requested.minor = minor;
    if (NeedsCompatibility(requested.major, requested.minor) &&
        requested.profile == GLProfile::UNDEFINED) {
      requested.profile = GLProfile::COMPATIBILITY;
    }
    if (requested.major == 2 && requested.minor == 0) {
      glconfigLog.Warn("OpenGL 2.0 is not supported, trying 2.1 instead");
      requested.minor = 1;
    }
    glconfigLog.Debug("GL version %d.%d is forced by r_glMajorVersion and r_glMinorVersion",
                      requested.major, requested.minor);
  }

  // This comes last so that the version can pick the profile first: with 3.2 core preferred, a
  // request for 3.1 and no profile becomes 3.1 compatibility. Filling it in earlier would have
  // left it core.
  if (requested.profile == GLProfile::UNDEFINED) requested.profile = preferred.profile;
  if (request.colorBits < 1) {
    requested.colorBits = preferred.colorBits;
  } else {
    requested.colorBits = request.colorBits;
    if (request.colorBits != preferred.colorBits) {
      glconfigLog.Debug("Color framebuffer bitness %d is forced by r_colorbits", request.colorBits);
    }
  }
  return requested;
}
