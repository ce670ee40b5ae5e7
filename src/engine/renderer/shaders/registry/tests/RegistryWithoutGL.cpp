/*
 * Defines the image lookups, image creation, stage renderers and deform builder that the shader
 * registry links against, so that the real registry runs without a GL context. Lookups give the
 * address of one static image or null, as a switch says. StartRegistryWithoutGL sets up the
 * process once and then resets the hunk, the globals and the script index, so it can be called
 * again for each input.
 */
#include "engine/renderer/shaders/registry/tests/RegistryWithoutGL.h"

#include "engine/core/CvarRegistry.h"
#include "engine/core/Hunk.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/glsl/DeformSteps.h"
#include "engine/renderer/images/CubeImages.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/ImageLoading.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"
#include "engine/renderer/shaders/registry/StageRenderers.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {
// Shared by every name, so comparing image pointers cannot tell two names apart here.
image_t standIn{};
bool findImages = true;
}  // namespace

// The image registry's entry points the shader registry calls.
image_t* R_FindImageFile(const char*, imageParams_t) { return findImages ? &standIn : nullptr; }
image_t* R_FindCubeImage(const char*, const imageParams_t&) {
  return findImages ? &standIn : nullptr;
}
const imageFormat_t* R_FindImageLoader(const std::string&, std::string&) { return nullptr; }
// The stage renderers the registry points stages at.
void Render_generic(shaderStage_t*) {}
void Render_generic3D(shaderStage_t*) {}
void Render_lightMapping(shaderStage_t*) {}
void Render_reflection_CB(shaderStage_t*) {}
void Render_skybox(shaderStage_t*) {}
void Render_screen(shaderStage_t*) {}
void Render_portal(shaderStage_t*) {}
void Render_heatHaze(shaderStage_t*) {}
void Render_liquid(shaderStage_t*) {}
void Render_fog(shaderStage_t*) {}
// Every list of deforms is variant 1: no programs without GL.
int GLSL_BuildDeformSteps(const vertexDeform_t*, int) { return 1; }
// Creation ignores the switch: only lookups can be made to fail.
image_t* R_CreateImage(const char*, const std::uint8_t* const*, int, int, int,
                       const imageParams_t&) {
  return &standIn;
}

namespace TestSupport {

void SetStandInImages(bool find) { findImages = find; }

void StartRegistryWithoutGL(const std::vector<ShaderScriptFile>& files) {
  // The initialiser of a local static runs on the first call only. The hunk size is set before
  // Hunk_Init.
  static const bool started = [] {
    Cvar::SetValue("com_hunkMegs", "128");
    Hunk_Init();
    R_RegisterLegacyCvars();
    return true;
  }();
  (void)started;
  // Emptying the hunk ends the life of what the last start allocated there, so the globals are
  // reset with it.
  Hunk_Clear();
  rendererGlobals = {};
  rendererGlobals.defaultImage = &standIn;
  rendererGlobals.noFalloffImage = &standIn;
  rendererGlobals.whiteImage = rendererGlobals.blackImage = rendererGlobals.flatImage = &standIn;
  rendererGlobals.blackCubeImage = &standIn;
  R_InitShaders();
  R_IndexShaderScripts(files);
}

}  // namespace TestSupport
