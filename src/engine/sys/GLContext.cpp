/*
 * Finds out which OpenGL contexts the driver can really make, creates the one the game will use
 * and records what was delivered. GLimp_ValidateContexts has to succeed first, because
 * GLimp_CreateChosenContext builds on the preferred context it leaves in the static results.
 * GLimp_ReadProvidedContext then queries the context that is current, so it must follow a
 * successful creation. Attempts go through a window made for the configuration and then a context
 * on it, because the window code sets the SDL attributes that the context creation uses.
 */
#include "engine/sys/GLContext.h"

#include <cstdio>
#include <cstring>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/sys/GLWindow.h"

namespace {

struct ValidatedContexts {
  GLContextConfig best;       // highest context validation found; unset without extended validation
  GLContextConfig preferred;  // the context validation chose
};
// A set preferred entry tells later starts that validation is done; a set best entry says the same
// of extended validation.
ValidatedContexts validated;

constexpr const char* kIssueAddress = "the project's issue tracker";

const char* ProfileName(GLProfile profile) {
  return profile == GLProfile::CORE ? "core" : "compatibility";
}

bool ExtendedValidation() { return r_glExtendedValidation->integer != 0; }

// Walks the candidates; false when a window could not be made.
bool RunValidation(bool glewSupportsCore) {
  glconfigLog.Debug("Validating best OpenGL context.");
  // A local copy, because it changes during the walk: it is on only until the first working row
  // has been found.
  bool extended = ExtendedValidation();
  for (int colorBits : GLimp_CandidateColorBits()) {
    for (const GLContextCandidate& row : GLimp_ContextCandidates()) {
      if (row.profile == GLProfile::CORE && !glewSupportsCore) continue;
      if (!row.flagged && !extended) continue;
      GLContextConfig config{row.major, row.minor, row.profile, colorBits};
      // Trial windows are windowed and borderless. A row whose configuration differs from the last
      // one gets a new window, since the pixel format and version attributes are set before a
      // window is made.
      if (!GLimp_RecreateWindowWhenChanged(false, false, config)) {
        GLimp_DestroyWindow();
        glconfigLog.Warn("GLimp: Could not set mode %d", r_mode->integer);
        return false;
      }
      // The window of a failed row stays; the next row tried replaces it.
      if (!GLimp_ValidateContext(config)) continue;
      // The rows run from highest to lowest, so the first one that works is the highest context.
      if (extended) validated.best = config;
      // Once the highest is known, just flagged rows still matter. If 4.6 core works, best becomes
      // 4.6, the rows from 4.5 to 3.3 are skipped, and 3.2 core is tried next as the preferred
      // context.
      extended = row.flagged;
      if (row.flagged) {
        validated.preferred = config;
        return true;
      }
    }
  }
  // Also reached when no flagged row worked; the caller notices that by the preferred entry still
  // being unset.
  return true;
}

}  // namespace

// The configuration serves the log message alone. The context takes its attributes from the last
// window creation, so the window must have been made for this same configuration.
bool GLimp_ValidateContext(const GLContextConfig& config) {
  if (!GLimp_CreateContext()) {
    glconfigLog.Debug("Invalid context: %s", GLimp_ContextDescription(config));
    return false;
  }
  if (glGetString(GL_VERSION) == nullptr) {
    Sys::Error(
        "SDL returned a broken OpenGL context.\n\nPlease report the bug and tell us what is your "
        "operating system,\nOpenGL driver, graphic card, and if you built the game "
        "yourself.\n\nSee: %s",
        kIssueAddress);
  }
  return true;
}

// When the context fails, its window is left in place: a following attempt replaces or reuses it,
// and after the last attempt the caller destroys it.
bool GLimp_TryContext(bool fullscreen, bool bordered, const char* label,
                      const GLContextConfig& config) {
  std::string description = GLimp_ContextDescription(config);
  if (!GLimp_RecreateWindowWhenChanged(fullscreen, bordered, config)) {
    glconfigLog.Warn("Failed to create window for %s context - %s", label, description);
    return false;
  }
  if (!GLimp_ValidateContext(config)) {
    glconfigLog.Warn("Failed to initialize %s context - %s", label, description);
    glconfigLog.Warn("SDL_GL_CreateContext failed: %s", SDL_GetError());
    return false;
  }
  glconfigLog.Notice("Using %s context - %s", label, description);
  return true;
}

// Extended validation looks at the best entry instead of the preferred one, so switching it on
// after a plain validation causes a second walk.
bool GLimp_ValidateContexts(bool glewSupportsCore) {
  bool needed = !validated.preferred.IsSet();
  if (ExtendedValidation()) {
    needed = !validated.best.IsSet();
    if (!needed) {
      glconfigLog.Debug("Previously best validated context: %s",
                        GLimp_ContextDescription(validated.best));
    }
  }
  if (needed) {
    bool hadPreferred = validated.preferred.IsSet();
    // The preferred entry is cleared so that a set value afterwards can come just from this walk.
    // The earlier one is kept to be restored if the walk fails.
    GLContextConfig earlier = validated.preferred;
    validated.preferred = {};
    if (!RunValidation(glewSupportsCore)) {
      validated.preferred = earlier;
      return false;
    }
    if (!validated.preferred.IsSet()) {
      GLimp_DestroyWindow();
      // An earlier walk had found a context, so the error can name that version rather than say
      // that OpenGL is missing.
      if (hadPreferred) {
        validated.preferred = earlier;
        glConfigExt.glMajor = earlier.major;
        glConfigExt.glMinor = earlier.minor;
        Sys::Error("OpenGL %d.%d is too old.\n\n%s", earlier.major, earlier.minor,
                   kGLRequirementMessage);
      }
      Sys::Error("OpenGL is not available.\n\n%s", kGLRequirementMessage);
    }
  }
  // The best entry is set by now: either an earlier walk stored it, or this one did at its first
  // working row.
  if (ExtendedValidation()) {
    glconfigLog.Notice("Highest available context: %s", GLimp_ContextDescription(validated.best));
  }
  return true;
}

// Needs the preferred context from validation. With 3.2 core preferred and 4.5 requested, it tries
// 4.5 core as "custom" and goes back to 3.2 core if that fails. The chosen output is written just
// on success.
bool GLimp_CreateChosenContext(bool fullscreen, bool bordered, bool glewSupportsCore,
                               GLContextConfig& chosen) {
  GLContextRequest request{r_glProfile->string, r_glMajorVersion->integer,
                           r_glMinorVersion->integer, r_colorbits->integer};
  GLContextConfig requested =
      GLimp_RequestedContext(validated.preferred, request, glewSupportsCore);
  bool found = false;
  if (!(requested == validated.preferred)) {
    found = GLimp_TryContext(fullscreen, bordered, "custom", requested);
    if (found) chosen = requested;
  }
  if (!found) {
    // A context that passed validation can still fail here, because validation used a plain window
    // while this one may be fullscreen.
    if (!GLimp_TryContext(fullscreen, bordered, "preferred", validated.preferred)) {
      GLimp_DestroyWindow();
      glconfigLog.Warn("GLimp: Could not set mode %d", r_mode->integer);
      return false;
    }
    chosen = validated.preferred;
  }
  glConfigExt.glRequestedMajor = chosen.major;
  glConfigExt.glRequestedMinor = chosen.minor;
  // Stays 0.0 as long as no extended validation has filled the best entry.
  glConfigExt.glHighestMajor = validated.best.major;
  glConfigExt.glHighestMinor = validated.best.minor;
  return true;
}

void GLimp_ReadProvidedContext(const GLContextConfig& chosen) {
  // Errors left by earlier calls would pass for the answer to the profile query.
  constexpr int kMaxPendingErrors = 64;
  // The bound ends the loop even if the driver reports an error on each call.
  for (int i = 0; i < kMaxPendingErrors && glGetError() != GL_NO_ERROR; ++i) {
  }
  // Contexts older than 3.2 do not know this query and answer with an error, which counts as the
  // compatibility profile.
  GLint profileMask = 0;
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profileMask);
  glConfigExt.glCoreProfile =
      glGetError() == GL_NO_ERROR && profileMask == GL_CONTEXT_CORE_PROFILE_BIT;
  GLProfile provided = glConfigExt.glCoreProfile ? GLProfile::CORE : GLProfile::COMPATIBILITY;
  if (provided == chosen.profile) {
    glconfigLog.Debug("Provided OpenGL context uses %s profile.", ProfileName(provided));
  } else {
    glconfigLog.Warn("Provided OpenGL %s profile is not the same as requested %s profile.",
                     ProfileName(provided), ProfileName(chosen.profile));
  }

  int redBits = 0;
  SDL_GL_GetAttribute(SDL_GL_RED_SIZE, &redBits);
  // Eight red bits count as 24-bit colour, other sizes as 16-bit, to match the two depths that
  // validation tries.
  glConfig.colorBits = redBits == 8 ? 24 : 16;
  if (glConfig.colorBits == chosen.colorBits) {
    glconfigLog.Debug("Provided OpenGL context uses %d-bit channel depth.", glConfig.colorBits);
  } else {
    glconfigLog.Warn(
        "Provided OpenGL %d-bit channel depth is not the same as requested %d-bit depth.",
        glConfig.colorBits, chosen.colorBits);
  }

  glConfigExt.glForwardCompatibleContext = false;
  if (chosen.profile == GLProfile::CORE) {
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    glConfigExt.glForwardCompatibleContext = (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0;
    glconfigLog.Debug(glConfigExt.glForwardCompatibleContext
                          ? "Provided OpenGL core context is forward compatible."
                          : "Provided OpenGL core context is not forward compatible.");
  }

  // Turns a null answer into an empty string, so that the parsing and copying below get a valid
  // pointer.
  auto text = [](GLenum name) {
    const auto* value = reinterpret_cast<const char*>(glGetString(name));
    return value != nullptr ? value : "";
  };
  // Reads just the leading numbers: "4.6.0" followed by driver text gives 4 and 6.
  std::sscanf(text(GL_VERSION), "%d.%d", &glConfigExt.glMajor, &glConfigExt.glMinor);
  T_strncpyz(glConfig.vendorString, text(GL_VENDOR), kGLStringSize);
  T_strncpyz(glConfig.rendererString, text(GL_RENDERER), kGLStringSize);
  T_strncpyz(glConfig.versionString, text(GL_VERSION), kGLStringSize);
  std::size_t rendererLength = std::strlen(glConfig.rendererString);
  // The length test comes first because an empty string has no last character to look at.
  if (rendererLength > 0 && glConfig.rendererString[rendererLength - 1] == '\n') {
    glConfig.rendererString[rendererLength - 1] = '\0';
  }
  glconfigLog.Notice("OpenGL vendor: %s", glConfig.vendorString);
  glconfigLog.Notice("OpenGL renderer: %s", glConfig.rendererString);
  glconfigLog.Notice("OpenGL version: %s", glConfig.versionString);
}
