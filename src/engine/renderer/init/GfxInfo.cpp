/*
 * Logs what the renderer learned about the driver: identity, numeric limits, context, chosen
 * features and image settings. R_PrintGfxInfo runs the sections in that order, and they write
 * straight to the log without changing the configuration they read. Many lines start with a colour
 * code: green for something present, yellow for unknown or assumed, red for missing or limiting.
 * The window has to be started first, since that start fills the records.
 */
#include "engine/renderer/init/GfxInfo.h"

#include "engine/core/Color.h"
#include "engine/core/Log.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/settings/LegacyCvars.h"
#include "engine/sys/GLWindow.h"

namespace {

// GPU skinning of every model needs this many bones in one pass.
constexpr int kAllModelsBones = 232;

// The code text is built on the first call and kept, so the returned reference stays valid for the
// whole run; Yellow and Red work the same way.
const std::string& Green() {
  static const std::string code = Color::ToString({0, 1, 0, 1});
  return code;
}
const std::string& Yellow() {
  static const std::string code = Color::ToString({1, 1, 0, 1});
  return code;
}
const std::string& Red() {
  static const std::string code = Color::ToString({1, 0, 0, 1});
  return code;
}

// Chooses the colour for the vendor lines: a vendor left at UNKNOWN gives yellow, a detected one
// green.
const std::string& KnownColor(bool known) { return known ? Green() : Yellow(); }

// The two vendor names come from detection, while the GL_ strings are the driver's own words, so a
// wrong detection shows up by comparing them.
void PrintDriver() {
  Log::Notice("%sOpenGL hardware vendor: %s",
              KnownColor(glConfigExt.hardwareVendor != glHardwareVendor_t::UNKNOWN),
              GLimp_HardwareVendorName(int(glConfigExt.hardwareVendor)));
  Log::Notice("%sOpenGL driver vendor: %s",
              KnownColor(glConfigExt.driverVendor != glDriverVendor_t::UNKNOWN),
              GLimp_DriverVendorName(int(glConfigExt.driverVendor)));
  Log::Notice("GL_VENDOR: %s", glConfig.vendorString);
  Log::Notice("GL_RENDERER: %s", glConfig.rendererString);
  Log::Notice("GL_VERSION: %s", glConfig.versionString);
  Log::Debug("GL_EXTENSIONS: %s", glConfigExt.glExtensionsString);
}

void PrintLimits() {
  Log::Notice("GL_MAX_TEXTURE_SIZE: %d", glConfig.maxTextureSize);
  Log::Notice("GL_MAX_3D_TEXTURE_SIZE: %d", glConfigExt.max3DTextureSize);
  Log::Notice("GL_MAX_CUBE_MAP_TEXTURE_SIZE: %d", glConfigExt.maxCubeMapTextureSize);
  Log::Notice("GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS: %d", glConfigExt.maxTextureUnits);
  Log::Notice("GL_SHADING_LANGUAGE_VERSION: %s", glConfigExt.shadingLanguageVersionString);
  Log::Notice("GL_MAX_VERTEX_UNIFORM_COMPONENTS %d", glConfigExt.maxVertexUniforms);
  Log::Notice("GL_MAX_VERTEX_ATTRIBS %d", glConfigExt.maxVertexAttribs);
  // These two limits belong to the ARB assembly programs, which a core profile does not have.
  if (!glConfigExt.glCoreProfile) {
    Log::Notice("GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB: %d", glConfigExt.maxAluInstructions);
    Log::Notice("GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB: %d", glConfigExt.maxTexIndirections);
  }
  // The draw buffer and anisotropy limits are printed only when their feature was found.
  if (glConfigExt.drawBuffersAvailable) {
    Log::Notice("GL_MAX_DRAW_BUFFERS: %d", glConfigExt.maxDrawBuffers);
  }
  if (glConfigExt.textureAnisotropyAvailable) {
    Log::Notice("GL_TEXTURE_MAX_ANISOTROPY_EXT: %f", glConfigExt.maxTextureAnisotropy);
  }
  Log::Notice("GL_MAX_RENDERBUFFER_SIZE: %d", glConfigExt.maxRenderbufferSize);
  Log::Notice("GL_MAX_COLOR_ATTACHMENTS: %d", glConfigExt.maxColorAttachments);
  Log::Notice("PIXELFORMAT: color(%d-bits)", glConfig.colorBits);
}

// Ends early when the driver type is not OpenGL 3, so the profile and forward-compatibility lines
// appear for 3.x contexts only.
void PrintContext() {
  Log::Notice("MODE: %d, %d x %d %s", r_mode->integer, glConfig.vidWidth, glConfig.vidHeight,
              r_fullscreen.Get() ? "fullscreen" : "windowed");
  // Extended validation adds the highest version to the line, for example "Using OpenGL version
  // 3.2, requested: 3.2, highest: 4.6".
  if (r_glExtendedValidation->integer != 0) {
    Log::Notice("Using OpenGL version %d.%d, requested: %d.%d, highest: %d.%d", glConfigExt.glMajor,
                glConfigExt.glMinor, glConfigExt.glRequestedMajor, glConfigExt.glRequestedMinor,
                glConfigExt.glHighestMajor, glConfigExt.glHighestMinor);
  } else {
    Log::Notice("Using OpenGL version %d.%d, requested: %d.%d", glConfigExt.glMajor,
                glConfigExt.glMinor, glConfigExt.glRequestedMajor, glConfigExt.glRequestedMinor);
  }
  if (glConfig.driverType != GLDRV_OPENGL3) {
    Log::Notice("%sUsing OpenGL 2.x context.", Red());
    return;
  }
  Log::Notice("%sUsing OpenGL 3.x context.", Green());
  if (glConfigExt.glCoreProfile) {
    Log::Notice("%sUsing an OpenGL core profile.", Green());
  } else {
    Log::Notice("%sUsing an OpenGL compatibility profile.", Red());
  }
  Log::Notice(glConfigExt.glForwardCompatibleContext
                  ? "OpenGL 3.x context is forward compatible."
                  : "OpenGL 3.x context is not forward compatible.");
}

// Goes from the extension lists to single features. An empty list prints no line, so without a
// missing-extensions line none was recorded as missing.
void PrintFeatures() {
  if (!glConfigExt.glEnabledExtensionsString.empty()) {
    Log::Notice("%sUsing OpenGL extensions: %s", Green(), glConfigExt.glEnabledExtensionsString);
  }
  if (!glConfigExt.glMissingExtensionsString.empty()) {
    Log::Notice("%sMissing OpenGL extensions: %s", Red(), glConfigExt.glMissingExtensionsString);
  }
  if (glConfigExt.halfFloatVertexAvailable) {
    Log::Notice("%sUsing half-float vertex format.", Green());
  } else {
    Log::Notice("%sMissing half-float vertex format.", Red());
  }
  if (glConfig.hardwareType == GLHW_R300) Log::Notice("%sUsing ATI R300 approximations.", Red());
  if (glConfig.textureCompression != 0) {
    Log::Notice("%sUsing S3TC (DXTC) texture compression.", Green());
  }
  // Three outcomes: no GPU skinning, enough bones for every model in one pass, or a lower limit
  // that may leave some models unaccelerated. With 256 bones the second applies, with 128 the
  // third.
  if (!glConfigExt.vboVertexSkinningAvailable) {
    Log::Notice("%sMissing GPU vertex skinning, models are not hardware-accelerated.", Red());
  } else if (glConfigExt.maxVertexSkinningBones > kAllModelsBones) {
    Log::Notice(
        "%sUsing GPU vertex skinning with max %i bones in a single pass, models are hardware "
        "accelerated.",
        Green(), glConfigExt.maxVertexSkinningBones);
  } else {
    Log::Notice(
        "%sUsing GPU vertex skinning with max %i bones in a single pass, some models may not be "
        "hardware accelerated.",
        Red(), glConfigExt.maxVertexSkinningBones);
  }
  // The value has three states: -1 is support assumed without proof, 1 is support found, and the
  // rest, such as 0, counts as missing.
  if (glConfigExt.textureRGBA16BlendAvailable == -1) {
    Log::Notice("%sUsing GL_RGBA16 with GL_FRAMEBUFFER_BLEND (assumed to be available).", Yellow());
  } else if (glConfigExt.textureRGBA16BlendAvailable == 1) {
    Log::Notice("%sUsing GL_RGBA16 with GL_FRAMEBUFFER_BLEND.", Green());
  } else {
    Log::Notice("%sMissing GL_RGBA16 with GL_FRAMEBUFFER_BLEND.", Red());
  }
  if (glConfig.smpActive) Log::Notice("Using dual processor acceleration.");
  if (r_finish->integer != 0) Log::Notice("Forcing glFinish.");
}

// These settings go out at debug level, so they appear only where debug logging is on.
void PrintImageSettings() {
  Log::Debug("texturemode: %s", r_textureMode->string);
  Log::Debug("picmip: %d", r_picMip->integer);
  Log::Debug("imageMaxDimension: %d", r_imageMaxDimension->integer);
  Log::Debug("ignoreMaterialMinDimension: %d", r_ignoreMaterialMinDimension->integer);
  Log::Debug("ignoreMaterialMaxDimension: %d", r_ignoreMaterialMaxDimension->integer);
  Log::Debug("replaceMaterialMinDimensionIfPresentWithMaxDimension: %d",
             r_replaceMaterialMinDimensionIfPresentWithMaxDimension->integer);
}

}  // namespace

void R_PrintGfxInfo() {
  PrintDriver();
  PrintLimits();
  PrintContext();
  PrintFeatures();
  PrintImageSettings();
}
