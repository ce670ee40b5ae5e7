#include "engine/renderer/shaders/registry/tests/RegistryWithoutGL.h"

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {
image_t standIn{};
bool findImages = true;
}  // namespace

// The image registry's entry points the shader registry calls.
image_t* R_FindImageFile(const char*, imageParams_t) { return findImages ? &standIn : nullptr; }
image_t* R_CreateImage(const char*, const std::uint8_t* const*, int, int, int,
                       const imageParams_t&) {
  return &standIn;
}

namespace TestSupport {

void SetStandInImages(bool find) { findImages = find; }

void StartRegistryWithoutGL(const std::vector<ShaderScriptFile>& files) {
  static const bool started = [] {
    Cvar::SetValue("com_hunkMegs", "128");
    Hunk_Init();
    R_RegisterLegacyCvars();
    return true;
  }();
  (void)started;
  Hunk_Clear();
  rendererGlobals = {};
  rendererGlobals.defaultImage = &standIn;
  rendererGlobals.noFalloffImage = &standIn;
  R_InitShaders();
  R_IndexShaderScripts(files);
}

}  // namespace TestSupport
