/*
 * Probes the OpenGL context and stores what the renderer may use in glConfig and glConfigExt.
 * GLimp_InitExtensions drives it: it latches the switch cvars, then runs the checks in turn.
 * Extension decisions go through GLimp_CheckExtension, which combines the driver's flag, the
 * profile and the switch; several driver workarounds act by changing the switch value handed to
 * it. The order matters, since later steps read fields that earlier ones fill, such as
 * gpuShader4Available. The vendor, hardware type, version string and core-profile fields are read
 * here but not set, so they must be filled in beforehand.
 */
#include "engine/renderer/gl/Extensions.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/core/Cvar.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/DebugOutput.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/Workarounds.h"
#include "engine/renderer/settings/LegacyCvars.h"

GLFramebufferFuncs glFboFuncs;

namespace {

// A bool cvar that is on by default, so an extension is used unless it is turned off. The
// extension is named without its GL_ prefix, which the description adds.
struct ExtensionSwitch : Cvar::Cvar<bool> {
  explicit ExtensionSwitch(const char* name, const char* extension)
      : Cvar::Cvar<bool>(name, Str::Format("Use GL_%s if available", extension), ::Cvar::NONE,
                         true) {}
};

ExtensionSwitch r_arb_bindless_texture("r_arb_bindless_texture", "ARB_bindless_texture");
ExtensionSwitch r_arb_buffer_storage("r_arb_buffer_storage", "ARB_buffer_storage");
ExtensionSwitch r_arb_compute_shader("r_arb_compute_shader", "ARB_compute_shader");
ExtensionSwitch r_arb_framebuffer_object("r_arb_framebuffer_object", "ARB_framebuffer_object");
ExtensionSwitch r_arb_explicit_uniform_location("r_arb_explicit_uniform_location",
                                                "ARB_explicit_uniform_location");
ExtensionSwitch r_arb_gpu_shader5("r_arb_gpu_shader5", "ARB_gpu_shader5");
ExtensionSwitch r_arb_half_float_pixel("r_arb_half_float_pixel", "ARB_half_float_pixel");
ExtensionSwitch r_arb_half_float_vertex("r_arb_half_float_vertex", "ARB_half_float_vertex");
ExtensionSwitch r_arb_indirect_parameters("r_arb_indirect_parameters", "ARB_indirect_parameters");
ExtensionSwitch r_arb_internalformat_query2("r_arb_internalformat_query2",
                                            "ARB_internalformat_query2");
ExtensionSwitch r_arb_map_buffer_range("r_arb_map_buffer_range", "ARB_map_buffer_range");
ExtensionSwitch r_arb_multi_draw_indirect("r_arb_multi_draw_indirect", "ARB_multi_draw_indirect");
ExtensionSwitch r_arb_shader_draw_parameters("r_arb_shader_draw_parameters",
                                             "ARB_shader_draw_parameters");
ExtensionSwitch r_arb_shader_atomic_counters("r_arb_shader_atomic_counters",
                                             "ARB_shader_atomic_counters");
ExtensionSwitch r_arb_shader_atomic_counter_ops("r_arb_shader_atomic_counter_ops",
                                                "ARB_shader_atomic_counter_ops");
ExtensionSwitch r_arb_shader_image_load_store("r_arb_shader_image_load_store",
                                              "ARB_shader_image_load_store");
ExtensionSwitch r_arb_shader_storage_buffer_object("r_arb_shader_storage_buffer_object",
                                                   "ARB_shader_storage_buffer_object");
ExtensionSwitch r_arb_shading_language_420pack("r_arb_shading_language_420pack",
                                               "ARB_shading_language_420pack");
ExtensionSwitch r_arb_sync("r_arb_sync", "ARB_sync");
ExtensionSwitch r_arb_texture_gather("r_arb_texture_gather", "ARB_texture_gather");
ExtensionSwitch r_arb_uniform_buffer_object("r_arb_uniform_buffer_object",
                                            "ARB_uniform_buffer_object");
ExtensionSwitch r_ext_draw_buffers("r_ext_draw_buffers", "EXT_draw_buffers");
ExtensionSwitch r_ext_gpu_shader4("r_ext_gpu_shader4", "EXT_gpu_shader4");
// A number instead of a bool: 0 turns the extension off, and a value above 0 asks for that much
// anisotropy, which CheckAnisotropy fits to the driver's limit.
Cvar::Range<Cvar::Cvar<float>> r_ext_texture_filter_anisotropic(
    "r_ext_texture_filter_anisotropic",
    "Use GL_EXT_texture_filter_anisotropic if available: anisotropy value", Cvar::NONE, 4.0f, 0.0f,
    16.0f);
ExtensionSwitch r_ext_texture_float("r_ext_texture_float", "ARB_texture_float");
ExtensionSwitch r_ext_texture_integer("r_ext_texture_integer", "EXT_texture_integer");
ExtensionSwitch r_ext_texture_rg("r_ext_texture_rg", "ARB_texture_rg");
ExtensionSwitch r_khr_debug("r_khr_debug", "KHR_debug");
ExtensionSwitch r_khr_shader_subgroup("r_khr_shader_subgroup", "KHR_shader_subgroup");

// The cvars that GLimp_InitExtensions latches. A new switch has to be listed here too, and the
// count below raised with it. The pointers are to the common base because the anisotropy cvar is
// not an ExtensionSwitch.
Cvar::CvarProxy* const kSwitches[] = {
    &r_arb_bindless_texture,
    &r_arb_buffer_storage,
    &r_arb_compute_shader,
    &r_arb_framebuffer_object,
    &r_arb_explicit_uniform_location,
    &r_arb_gpu_shader5,
    &r_arb_half_float_pixel,
    &r_arb_half_float_vertex,
    &r_arb_indirect_parameters,
    &r_arb_internalformat_query2,
    &r_arb_map_buffer_range,
    &r_arb_multi_draw_indirect,
    &r_arb_shader_draw_parameters,
    &r_arb_shader_atomic_counters,
    &r_arb_shader_atomic_counter_ops,
    &r_arb_shader_image_load_store,
    &r_arb_shader_storage_buffer_object,
    &r_arb_shading_language_420pack,
    &r_arb_sync,
    &r_arb_texture_gather,
    &r_arb_uniform_buffer_object,
    &r_ext_draw_buffers,
    &r_ext_gpu_shader4,
    &r_ext_texture_filter_anisotropic,
    &r_ext_texture_float,
    &r_ext_texture_integer,
    &r_ext_texture_rg,
    &r_khr_debug,
    &r_khr_shader_subgroup,
};
static_assert(std::size(kSwitches) == 29);

// Builds a space-separated list with no space at either end: ARB_sync and then EXT_gpu_shader4
// give "GL_ARB_sync GL_EXT_gpu_shader4".
void AppendName(std::string& list, const char* name) {
  if (!list.empty()) list += ' ';
  list += "GL_";
  list += name;
}

// A limit the driver reports; a negative one counts as 0.
int ReadLimit(GLenum limit, const char* name) {
  // Starts at 0 because glGetIntegerv leaves the variable alone when it fails, so an unknown limit
  // also reads as 0.
  int value = 0;
  glGetIntegerv(limit, &value);
  if (value < 0) {
    Log::Warn("Bad %s value: %d", name, value);
    value = 0;
  }
  return value;
}

void ReadShadingLanguageVersion() {
  // glGetString returns null on an error; the empty string stored then fails the parse below and
  // gives version 0.
  const auto* text = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
  T_strncpyz(glConfigExt.shadingLanguageVersionString, text != nullptr ? text : "", kGLStringSize);
  int major = 0, minor = 0;
  // Both numbers must be read, and text after them is ignored. With only one number read, major is
  // already set, so both are put back to 0.
  if (std::sscanf(glConfigExt.shadingLanguageVersionString, "%i.%i", &major, &minor) != 2) {
    glconfigLog.Warn("unrecognized shading language version string format");
    major = minor = 0;
  }
  // A string starting with 4.60 is stored as 4 * 100 + 60 = 460, the form the GLSL #version
  // directive uses.
  glConfigExt.shadingLanguageVersion = major * 100 + minor;
  glconfigLog.Notice("...using shading language version %i", glConfigExt.shadingLanguageVersion);
}

void ReadTextureLimits() {
  glConfig.maxTextureSize = ReadLimit(GL_MAX_TEXTURE_SIZE, "GL_MAX_TEXTURE_SIZE");
  glConfigExt.max3DTextureSize = ReadLimit(GL_MAX_3D_TEXTURE_SIZE, "GL_MAX_3D_TEXTURE_SIZE");
  glConfigExt.maxCubeMapTextureSize =
      ReadLimit(GL_MAX_CUBE_MAP_TEXTURE_SIZE, "GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB");
  // The combined limit counts the units of all shader stages together, not those the fragment
  // shader alone can use.
  glConfigExt.maxTextureUnits =
      ReadLimit(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, "GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS");
  glconfigLog.Notice("...using up to %d texture size.", glConfig.maxTextureSize);
  glconfigLog.Notice("...using up to %d 3D texture size.", glConfigExt.max3DTextureSize);
  glconfigLog.Notice("...using up to %d cube map texture size.", glConfigExt.maxCubeMapTextureSize);
  glconfigLog.Notice("...using up to %d texture units.", glConfigExt.maxTextureUnits);
}

// Sets textureRGBA16BlendAvailable to 1 for yes, 0 for no and -1 when the driver cannot be asked,
// so readers must not treat it as a plain bool.
void CheckRgba16Blend() {
  glConfigExt.internalFormatQuery2Available =
      GLimp_CheckExtension(0, GLEW_ARB_internalformat_query2, "ARB_internalformat_query2",
                           r_arb_internalformat_query2.Get());
  if (!glConfigExt.internalFormatQuery2Available) {
    glConfigExt.textureRGBA16BlendAvailable = -1;
  } else {
    // Starts as no support, so a query that fails and writes nothing ends as not available.
    GLint64 answer = 0;
    glGetInternalformati64v(GL_TEXTURE_2D, GL_RGBA16, GL_FRAMEBUFFER_BLEND, 1, &answer);
    // Accepts a plain 1 or 0 as well as the support enums. Caveat support, where blending works
    // but may be slow, counts as no.
    if (answer == 1 || answer == GL_FULL_SUPPORT) glConfigExt.textureRGBA16BlendAvailable = 1;
    if (answer == 0 || answer == GL_CAVEAT_SUPPORT) glConfigExt.textureRGBA16BlendAvailable = 0;
  }
  // On R300 the workaround turns an unknown -1 into 0 as well as a 1, so it has to come after the
  // query.
  if (Workaround::mesaAtiRv300DisableRgba16Blend.Get() &&
      glConfigExt.textureRGBA16BlendAvailable != 0 && glConfig.hardwareType == GLHW_R300) {
    glConfigExt.textureRGBA16BlendAvailable = 0;
  }
}

// Gives the enabled argument for ARB_texture_gather. The driver test comes before the cvar, so
// r_arb_texture_gather cannot bring the extension back on an affected driver while the workaround
// is on.
bool TextureGatherEnabled() {
  if (Workaround::nvidiaV340DisableTextureGather.Get() &&
      glConfigExt.driverVendor == glDriverVendor_t::NVIDIA &&
      Workaround::IsNvidia340Driver(glConfig.versionString)) {
    glconfigLog.Warn("Found buggy Nvidia 340 driver, disabling ARB_texture_gather. ");
    return false;
  }
  return r_arb_texture_gather.Get();
}

// By default OpenGL takes flat-shaded values from the last vertex of a primitive. This switches
// the whole context to the first vertex on Intel hardware, and leaves the default when the
// workaround is off or the driver lacks the extension.
void CheckProvokingVertex() {
  if (!Workaround::intelUseFirstProvokingVertex.Get() ||
      glConfigExt.hardwareVendor != glHardwareVendor_t::INTEL) {
    return;
  }
  if (GLimp_CheckExtension(0, GLEW_ARB_provoking_vertex, "ARB_provoking_vertex", true)) {
    glconfigLog.Warn(
        "Found Intel hardware and driver with ARB_provoking_vertex, using first vertex "
        "convention.");
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  }
}

void CheckAnisotropy() {
  // Reset first, so that the early return below leaves anisotropy off.
  glConfigExt.textureAnisotropy = 0;
  glConfigExt.textureAnisotropyAvailable = false;
  float wanted = r_ext_texture_filter_anisotropic.Get();
  if (!GLimp_CheckExtension(0, GLEW_EXT_texture_filter_anisotropic,
                            "EXT_texture_filter_anisotropic", wanted > 0)) {
    return;
  }
  glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &glConfigExt.maxTextureAnisotropy);
  // Takes the smaller of the wish and the driver's limit, but at least 1, which means no
  // anisotropy: a wish of 16 with a limit of 8 gives 8, and a wish of 0.5 gives 1.
  float anisotropy = std::min(wanted, glConfigExt.maxTextureAnisotropy);
  glConfigExt.textureAnisotropy = std::max(anisotropy, 1.0f);
  glConfigExt.textureAnisotropyAvailable = true;
}

// Why half-float vertices are slower than float ones on this driver; empty when they are not.
std::string SlowHalfFloatVertexHardware() {
  if (glConfigExt.driverVendor != glDriverVendor_t::MESA) return "";
  if (glConfigExt.hardwareVendor == glHardwareVendor_t::ATI &&
      Workaround::mesaAtiRv300UseFloatVertex.Get()) {
    // Relies on maxAluInstructions, which GLimp_InitExtensions reads earlier and only outside a
    // core profile. No value from the helper means the chip is not treated as slow.
    return Workaround::SlowHalfFloatAtiChip(glConfig.rendererString, glConfig.hardwareType,
                                            glConfigExt.maxAluInstructions)
        .value_or("");
  }
  // The trailing space in "VC4 " makes the whole first word match, so a longer name that merely
  // begins with VC4 does not count.
  if (glConfigExt.hardwareVendor == glHardwareVendor_t::BROADCOM &&
      Str::IsPrefix("VC4 ", glConfig.rendererString) &&
      Workaround::mesaBroadcomVc4UseFloatVertex.Get()) {
    return "Broadcom VC4";
  }
  return "";
}

void CheckHalfFloatVertex() {
  // Either the cvar or slow hardware is enough to disable the extension; turning the cvar on does
  // not overrule the hardware test.
  bool disabled = !r_arb_half_float_vertex.Get();
  if (std::string slow = SlowHalfFloatVertexHardware(); !slow.empty()) {
    glconfigLog.Notice(
        "Found slow Mesa half-float vertex implementation with %s hardware, disabling "
        "ARB_half_float_vertex.",
        slow);
    disabled = true;
  }
  // A core profile counts as supporting this even when the driver does not list it, so there the
  // last argument alone decides.
  glConfigExt.halfFloatVertexAvailable = GLimp_CheckExtension(
      kExtensionCore3, GLEW_ARB_half_float_vertex, "ARB_half_float_vertex", !disabled);
  if (disabled) glconfigLog.Notice("Missing half-float vertex, using float vertex instead.");
}

void UseCoreFramebufferFuncs() {
  // The order is that of the members of GLFramebufferFuncs. Some entries share a signature, such
  // as the two bind functions, so the compiler would not notice them swapped. The pointers are
  // copied, so the loader must have filled them in before this runs.
  glFboFuncs = {glBindFramebuffer,      glBindRenderbuffer,     glCheckFramebufferStatus,
                glDeleteFramebuffers,   glDeleteRenderbuffers,  glFramebufferRenderbuffer,
                glFramebufferTexture2D, glFramebufferTexture3D, glGenerateMipmap,
                glGenFramebuffers,      glGenRenderbuffers,     glRenderbufferStorage};
}

void UseExtFramebufferFuncs() {
  // Same order as in UseCoreFramebufferFuncs; a member added to the struct needs an entry in both.
  glFboFuncs = {glBindFramebufferEXT,      glBindRenderbufferEXT,     glCheckFramebufferStatusEXT,
                glDeleteFramebuffersEXT,   glDeleteRenderbuffersEXT,  glFramebufferRenderbufferEXT,
                glFramebufferTexture2DEXT, glFramebufferTexture3DEXT, glGenerateMipmapEXT,
                glGenFramebuffersEXT,      glGenRenderbuffersEXT,     glRenderbufferStorageEXT};
}

// Fills glFboFuncs on each path that returns. Without the workaround, ARB_framebuffer_object is
// required and r_arb_framebuffer_object is not consulted; with it, that extension becomes optional
// and the EXT pair is the fallback.
void CheckFramebufferObjects() {
  if (!Workaround::missingArbFboUseExtFbo.Get()) {
    GLimp_CheckExtension(kExtensionRequired | kExtensionCore3, GLEW_ARB_framebuffer_object,
                         "ARB_framebuffer_object", true);
    UseCoreFramebufferFuncs();
    return;
  }
  if (GLimp_CheckExtension(kExtensionCore3, GLEW_ARB_framebuffer_object, "ARB_framebuffer_object",
                           r_arb_framebuffer_object.Get())) {
    UseCoreFramebufferFuncs();
    return;
  }
  // Both are required because EXT_framebuffer_object has no blit of its own, while
  // ARB_framebuffer_object includes it. Neither has the core flag, so the driver itself must
  // report them.
  GLimp_CheckExtension(kExtensionRequired, GLEW_EXT_framebuffer_object, "EXT_framebuffer_object",
                       true);
  GLimp_CheckExtension(kExtensionRequired, GLEW_EXT_framebuffer_blit, "EXT_framebuffer_blit", true);
  glconfigLog.Warn(
      "Missing ARB_framebuffer_object, using EXT_framebuffer_object with EXT_framebuffer_blit "
      "instead.");
  UseExtFramebufferFuncs();
}

// Gives the enabled argument for ARB_bindless_texture; as with texture gather, a driver workaround
// that applies wins over the cvar.
bool BindlessTextureEnabled() {
  bool mesa = glConfigExt.driverVendor == glDriverVendor_t::MESA;
  if (mesa && Workaround::mesaV241DisableBindlessTexture.Get()) {
    if (auto buggy = Workaround::BuggyBindlessMesaVersion(glConfig.versionString)) {
      glconfigLog.Notice("^1Found buggy %s driver, disabling ARB_bindless_texture.", *buggy);
      return false;
    }
  }
  // ATI hardware with a driver other than Mesa is taken to run AMD OGLP, whatever its version.
  if (!mesa && glConfigExt.hardwareVendor == glHardwareVendor_t::ATI &&
      Workaround::amdOglpDisableBindlessTexture.Get()) {
    glconfigLog.Notice("^1Found buggy AMD OGLP driver, disabling ARB_bindless_texture.");
    return false;
  }
  return r_arb_bindless_texture.Get();
}

void CheckShaderSubgroup() {
  glConfigExt.shaderSubgroupAvailable = GLimp_CheckExtension(
      0, GLEW_KHR_shader_subgroup, "KHR_shader_subgroup", r_khr_shader_subgroup.Get());
  // Returning here leaves the per-feature fields as they were, so they have meaning only while
  // shaderSubgroupAvailable is true.
  if (!glConfigExt.shaderSubgroupAvailable) return;
  GLint features = 0;
  glGetIntegerv(GL_SUBGROUP_SUPPORTED_FEATURES_KHR, &features);
  // One bit per feature: 143, which is 128 + 8 + 4 + 2 + 1, means basic, vote, arithmetic, ballot
  // and quad. Bit 6, clustered operations, has no field here, which is why quad is bit 7.
  auto bit = [&](int n) { return (features & (1 << n)) != 0; };
  glConfigExt.shaderSubgroupBasicAvailable = bit(0);
  glConfigExt.shaderSubgroupVoteAvailable = bit(1);
  glConfigExt.shaderSubgroupArithmeticAvailable = bit(2);
  glConfigExt.shaderSubgroupBallotAvailable = bit(3);
  glConfigExt.shaderSubgroupShuffleAvailable = bit(4);
  glConfigExt.shaderSubgroupShuffleRelativeAvailable = bit(5);
  glConfigExt.shaderSubgroupQuadAvailable = bit(7);
  Log::Notice(
      "Supported subgroup extensions: basic: %d, vote: %d, arithmetic: %d, ballot: %d, shuffle: "
      "%d, shuffle_relative: %d, quad: %d",
      int(bit(0)), int(bit(1)), int(bit(2)), int(bit(3)), int(bit(4)), int(bit(5)), int(bit(7)));
}

}  // namespace

// Has four outcomes. Supported and enabled: listed as enabled, true. Supported but switched off:
// false, and in neither list. Unsupported: fatal if required, otherwise listed as missing and
// false, whatever the switch says.
bool GLimp_CheckExtension(int flags, bool available, const char* name, bool enabled) {
  // A core profile driver need not list what core OpenGL 3 already contains, so the flag makes
  // such an extension count as available there.
  bool usable = available || ((flags & kExtensionCore3) && glConfigExt.glCoreProfile);
  if (usable && enabled) {
    glconfigLog.Notice("...using %s extension GL_%s.",
                       (flags & kExtensionRequired) ? "required" : "optional", name);
    AppendName(glConfigExt.glEnabledExtensionsString, name);
    return true;
  }
  // The required flag is not looked at on this path, so a caller that cannot do without an
  // extension has to pass true for enabled.
  if (usable) {
    glconfigLog.Notice("...ignoring optional extension GL_%s.", name);
    return false;
  }
  if (flags & kExtensionRequired) Sys::Error("Missing required extension GL_%s.", name);
  glconfigLog.Notice("...missing optional extension GL_%s.", name);
  AppendName(glConfigExt.glMissingExtensionsString, name);
  return false;
}

// Takes off the reserved components and divides the rest by 16 per bone: 1024 uniforms leave 664,
// which holds 41 bones. The bone count is filled in even when skinning is switched off.
VertexSkinningLimits GLimp_VertexSkinningLimits(int maxVertexUniforms, bool enabled) {
  // Uniform components a skinning shader needs besides its bones, and per bone.
  constexpr int kReservedComponents = 360;
  constexpr int kComponentsPerBone = 16;
  constexpr int kMaxBones = 256;
  constexpr int kMinSkinningBones = 12;
  int room = maxVertexUniforms - kReservedComponents;
  // From -15 to -1 the division below truncates to 0 bones; from -16 down it would give a negative
  // count.
  if (room < -(kComponentsPerBone - 1)) return {false, 0};
  // Caps the count: 256 bones take 4096 components, and up to 4111 the division still gives 256.
  if (room > kMaxBones * kComponentsPerBone + kComponentsPerBone - 1) return {enabled, kMaxBones};
  int bones = room / kComponentsPerBone;
  // At least 12 bones must fit, which takes 192 components: 552 uniforms give 12 bones and allow
  // skinning, 551 give 11 and do not.
  return {enabled && room > kMinSkinningBones * kComponentsPerBone - 1, bones};
}

void GLimp_InitExtensions() {
  glconfigLog.Notice("Initializing OpenGL extensions");
  // Has to come before the first Get of a switch, so that the decisions below use the latched
  // values.
  for (Cvar::CvarProxy* cvar : kSwitches) Cvar::Latch(*cvar);
  // GLimp_CheckExtension only appends, so without this a second call would list the names twice.
  glConfigExt.glEnabledExtensionsString.clear();
  glConfigExt.glMissingExtensionsString.clear();

  // Done before the queries below, so driver messages about them can already reach the callback.
  // Both cvars must be on, and r_glDebugProfile is off by default.
  if (GLimp_CheckExtension(0, GLEW_ARB_debug_output, "ARB_debug_output",
                           r_khr_debug.Get() && r_glDebugProfile.Get())) {
    glDebugMessageCallbackARB(GLimp_DebugCallback, nullptr);
    // Synchronous output makes the driver call back on the calling thread before the GL call
    // returns, so a breakpoint in the callback shows the call at fault.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS_ARB);
  }

  glGetIntegerv(GL_MAX_VERTEX_UNIFORM_COMPONENTS, &glConfigExt.maxVertexUniforms);
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &glConfigExt.maxVertexAttribs);
  // r_vboVertexSkinning is read through its pointer, so it must be registered before this function
  // runs.
  VertexSkinningLimits skinning =
      GLimp_VertexSkinningLimits(glConfigExt.maxVertexUniforms, r_vboVertexSkinning->integer != 0);
  glConfigExt.vboVertexSkinningAvailable = skinning.available;
  glConfigExt.maxVertexSkinningBones = skinning.bones;

  // A core profile has no assembly programs, so these queries are valid only outside it. In a core
  // profile the two limits keep the values they had.
  if (!glConfigExt.glCoreProfile) {
    GLimp_CheckExtension(kExtensionRequired, GLEW_ARB_fragment_program, "ARB_fragment_program",
                         true);
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB,
                      &glConfigExt.maxAluInstructions);
    glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB,
                      &glConfigExt.maxTexIndirections);
  }

  ReadShadingLanguageVersion();
  ReadTextureLimits();

  glConfigExt.textureHalfFloatAvailable =
      GLimp_CheckExtension(kExtensionCore3, GLEW_ARB_half_float_pixel, "ARB_half_float_pixel",
                           r_arb_half_float_pixel.Get());
  glConfigExt.textureFloatAvailable = GLimp_CheckExtension(
      kExtensionCore3, GLEW_ARB_texture_float, "ARB_texture_float", r_ext_texture_float.Get());

  CheckRgba16Blend();

  glConfigExt.gpuShader4Available = GLimp_CheckExtension(
      kExtensionCore3, GLEW_EXT_gpu_shader4, "EXT_gpu_shader4", r_ext_gpu_shader4.Get());
  glConfigExt.gpuShader5Available =
      GLimp_CheckExtension(0, GLEW_ARB_gpu_shader5, "ARB_gpu_shader5", r_arb_gpu_shader5.Get());
  // The check comes first in the condition, so the extension is logged and listed as enabled even
  // when the missing gpuShader4Available then makes the field false.
  glConfigExt.textureIntegerAvailable =
      GLimp_CheckExtension(kExtensionCore3, GLEW_EXT_texture_integer, "EXT_texture_integer",
                           r_ext_texture_integer.Get()) &&
      glConfigExt.gpuShader4Available;
  glConfigExt.textureRGAvailable = GLimp_CheckExtension(kExtensionCore3, GLEW_ARB_texture_rg,
                                                        "ARB_texture_rg", r_ext_texture_rg.Get());
  glConfigExt.textureGatherAvailable = GLimp_CheckExtension(
      0, GLEW_ARB_texture_gather, "ARB_texture_gather", TextureGatherEnabled());

  CheckProvokingVertex();

  GLimp_CheckExtension(kExtensionRequired, GLEW_EXT_texture_compression_s3tc,
                       "EXT_texture_compression_s3tc", true);
  // Needs no condition: the check above is fatal when S3TC is missing.
  glConfig.textureCompression = 1;
  glConfigExt.textureCompressionRGTCAvailable = GLimp_CheckExtension(
      kExtensionCore3, GLEW_ARB_texture_compression_rgtc, "ARB_texture_compression_rgtc", true);

  CheckAnisotropy();
  CheckHalfFloatVertex();
  CheckFramebufferObjects();

  glConfigExt.maxRenderbufferSize = ReadLimit(GL_MAX_RENDERBUFFER_SIZE, "GL_MAX_RENDERBUFFER_SIZE");
  glConfigExt.maxColorAttachments = ReadLimit(GL_MAX_COLOR_ATTACHMENTS, "GL_MAX_COLOR_ATTACHMENTS");
  // Follows the switch alone, without a driver flag; multiple draw buffers are part of OpenGL
  // since 2.0. When it is off, maxDrawBuffers is not updated.
  glConfigExt.drawBuffersAvailable = r_ext_draw_buffers.Get();
  if (glConfigExt.drawBuffersAvailable) {
    glGetIntegerv(GL_MAX_DRAW_BUFFERS, &glConfigExt.maxDrawBuffers);
  }

  // A driver may offer the extension with no binary format at all, and then no program can be
  // saved. A count of 0 is therefore passed as disabled, and the extension is logged as ignored.
  int binaryFormats = 0;
  glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &binaryFormats);
  if (binaryFormats == 0) glconfigLog.Notice("...no program binary formats");
  glConfigExt.getProgramBinaryAvailable = GLimp_CheckExtension(
      0, GLEW_ARB_get_program_binary, "ARB_get_program_binary", binaryFormats > 0);

  glConfigExt.bufferStorageAvailable = GLimp_CheckExtension(
      0, GLEW_ARB_buffer_storage, "ARB_buffer_storage", r_arb_buffer_storage.Get());
  glConfigExt.uniformBufferObjectAvailable =
      GLimp_CheckExtension(kExtensionCore3, GLEW_ARB_uniform_buffer_object,
                           "ARB_uniform_buffer_object", r_arb_uniform_buffer_object.Get());
  // The limit is asked for only when uniform buffers are in use; otherwise it is 0.
  glConfigExt.maxUniformBlockSize =
      glConfigExt.uniformBufferObjectAvailable
          ? ReadLimit(GL_MAX_UNIFORM_BLOCK_SIZE, "GL_MAX_UNIFORM_BLOCK_SIZE")
          : 0;
  glConfigExt.mapBufferRangeAvailable =
      GLimp_CheckExtension(kExtensionCore3, GLEW_ARB_map_buffer_range, "ARB_map_buffer_range",
                           r_arb_map_buffer_range.Get());
  glConfigExt.syncAvailable =
      GLimp_CheckExtension(kExtensionCore3, GLEW_ARB_sync, "ARB_sync", r_arb_sync.Get());
  glConfigExt.computeShaderAvailable = GLimp_CheckExtension(
      0, GLEW_ARB_compute_shader, "ARB_compute_shader", r_arb_compute_shader.Get());

  glConfigExt.bindlessTexturesAvailable = GLimp_CheckExtension(
      0, GLEW_ARB_bindless_texture, "ARB_bindless_texture", BindlessTextureEnabled());

  // The extensions of the material system, each behind its own switch.
  struct OptionalExtension {
    // A pointer to member, so that one loop can write a different field of glConfigExt for each
    // row.
    bool GLConfigExt::*field;
    bool available;
    const char* name;
    const ExtensionSwitch& enabled;
  };
  const OptionalExtension materialExtensions[] = {
      {&GLConfigExt::shaderDrawParametersAvailable, bool(GLEW_ARB_shader_draw_parameters),
       "ARB_shader_draw_parameters", r_arb_shader_draw_parameters},
      {&GLConfigExt::SSBOAvailable, bool(GLEW_ARB_shader_storage_buffer_object),
       "ARB_shader_storage_buffer_object", r_arb_shader_storage_buffer_object},
      {&GLConfigExt::multiDrawIndirectAvailable, bool(GLEW_ARB_multi_draw_indirect),
       "ARB_multi_draw_indirect", r_arb_multi_draw_indirect},
      {&GLConfigExt::shadingLanguage420PackAvailable, bool(GLEW_ARB_shading_language_420pack),
       "ARB_shading_language_420pack", r_arb_shading_language_420pack},
      {&GLConfigExt::explicitUniformLocationAvailable, bool(GLEW_ARB_explicit_uniform_location),
       "ARB_explicit_uniform_location", r_arb_explicit_uniform_location},
      {&GLConfigExt::shaderImageLoadStoreAvailable, bool(GLEW_ARB_shader_image_load_store),
       "ARB_shader_image_load_store", r_arb_shader_image_load_store},
      {&GLConfigExt::shaderAtomicCountersAvailable, bool(GLEW_ARB_shader_atomic_counters),
       "ARB_shader_atomic_counters", r_arb_shader_atomic_counters},
      {&GLConfigExt::shaderAtomicCounterOpsAvailable, bool(GLEW_ARB_shader_atomic_counter_ops),
       "ARB_shader_atomic_counter_ops", r_arb_shader_atomic_counter_ops},
      {&GLConfigExt::indirectParametersAvailable, bool(GLEW_ARB_indirect_parameters),
       "ARB_indirect_parameters", r_arb_indirect_parameters},
  };
  for (const OptionalExtension& extension : materialExtensions) {
    glConfigExt.*extension.field =
        GLimp_CheckExtension(0, extension.available, extension.name, extension.enabled.Get());
  }

  const GLConfigExt& e = glConfigExt;
  // Must follow the loop and the bindless and compute checks, whose results it combines; one
  // missing part turns the material system off. shaderAtomicCounterOpsAvailable is not among the
  // conditions, so it can be false while the system is available.
  glConfigExt.materialSystemAvailable =
      e.shaderDrawParametersAvailable && e.SSBOAvailable && e.multiDrawIndirectAvailable &&
      e.bindlessTexturesAvailable && e.computeShaderAvailable &&
      e.shadingLanguage420PackAvailable && e.explicitUniformLocationAvailable &&
      e.shaderImageLoadStoreAvailable && e.shaderAtomicCountersAvailable &&
      e.indirectParametersAvailable;

  CheckShaderSubgroup();
  // OpenGL keeps an error recorded until it is fetched, so a check at the end can cover the
  // queries above, but cannot tell which of them failed.
  GL_CheckErrors(__FILE__, __LINE__);
}
