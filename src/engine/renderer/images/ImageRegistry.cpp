/*
 * Creates, finds and frees the renderer's image records. R_AllocImage puts each new record in
 * rendererGlobals.images and, on request, in the name hash; R_FindImageFile looks in the hash
 * first and only then loads and creates. R_InitImages has to run before images are requested, as
 * it sets the overbright values that lightmap loading reads. R_ShutdownImages walks the same list
 * to delete the GL objects before the list is emptied.
 */
#include "engine/renderer/images/ImageRegistry.h"

#include "engine/core/Color.h"
#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/System.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/TextureSampling.h"
#include "engine/renderer/images/BuiltinImages.h"
#include "engine/renderer/images/ImageCreation.h"
#include "engine/renderer/images/ImageHash.h"
#include "engine/renderer/images/ImageLoading.h"
#include "engine/renderer/images/pixels/LightingShift.h"
#include "engine/renderer/settings/Settings.h"
#include "engine/renderer/shaders/records/ShaderHandles.h"
#include "engine/renderer/shaders/records/ShaderRecords.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// Sizes reserved at start-up to avoid regrowth, not limits: the lists grow past them.
constexpr std::size_t kImageListCapacity = 4096;
constexpr std::size_t kLightmapListCapacity = 128;
constexpr std::size_t kDXT1BlockBytes = 8;
constexpr std::size_t kDXT3BlockBytes = 16;

// Changes the pixels in place, by block or by texel as the flags say; compressed formats other
// than BC1 to BC3 are left as they are. The block count rounds up: 10 × 6 pixels give 3 × 2 = 6
// blocks.
void ShiftLightmapColors(ImagePixels& pixels, uint32_t flags) {
  const int bits = rendererGlobals.mapOverBrightBits;
  const std::size_t blocks =
      std::size_t((pixels.width + 3) / 4) * std::size_t((pixels.height + 3) / 4);
  std::uint8_t* data = pixels.pic[0];
  if (flags & ImageFlags::BC1) {
    for (std::size_t i = 0; i < blocks; ++i)
      R_ColorShiftLightingDXT(data + i * kDXT1BlockBytes, bits);
  } else if (flags & (ImageFlags::BC2 | ImageFlags::BC3)) {
    // The colour half follows the alpha half.
    for (std::size_t i = 0; i < blocks; ++i) {
      R_ColorShiftLightingDXT(data + i * kDXT3BlockBytes + kDXT1BlockBytes, bits);
    }
  } else if (!(flags & ImageFlags::Compressed)) {
    const std::size_t texels = std::size_t(pixels.width) * std::size_t(pixels.height);
    for (std::size_t i = 0; i < texels; ++i) R_ColorShiftLightingBytes(data + 4 * i, bits);
  }
}

// Only forgets the records. The GL textures have to be deleted before this, because the list is
// what leads to them.
void ResetRegistry() {
  R_ClearImageHash();
  rendererGlobals.images.clear();
  rendererGlobals.lightmaps.clear();
  rendererGlobals.deluxemaps.clear();
  rendererGlobals.lightGrid1Image = nullptr;
  rendererGlobals.lightGrid2Image = nullptr;
}

}  // namespace

image_t* R_AllocImage(const char* name, bool linkIntoHash) {
  Log::Debug("Allocating image %s", name);
  // A length equal to kMaxImageName is refused too, since the terminating zero needs a place.
  // Checking first means that no record or GL name is made for a refused name.
  if (std::string_view(name).size() >= std::size_t(kMaxImageName)) {
    Sys::Drop("R_AllocImage: \"%s\" image name is too long", name);
  }
  auto* image = static_cast<image_t*>(Hunk_Alloc(int(sizeof(image_t))));
  image->texture = static_cast<Texture*>(Hunk_Alloc(int(sizeof(Texture))));
  image->texture->glTarget = GL_TEXTURE_2D;
  glGenTextures(1, &image->glTexture);
  image->texture->glTexture = image->glTexture;
  image->glTarget = GL_TEXTURE_2D;
  rendererGlobals.images.push_back(image);
  T_strncpyz(image->name, name, kMaxImageName);
  // Linking gets nothing but the record, so its name and target have to be set by now.
  if (linkIntoHash) R_LinkImageIntoHash(image);
  image->layerCount = 1;
  return image;
}

// params is a copy on purpose: the loader adds the block format of the file to its flags, and
// R_CreateImage needs them, while the caller's own stay unchanged.
image_t* R_FindImageFile(const char* name, imageParams_t params) {
  if (name == nullptr) return nullptr;
  if (image_t* image = R_FindImage(name, GL_TEXTURE_2D)) {
    // The built-in white image is shared by requests with all kinds of parameters, so differences
    // are not worth a warning.
    if (Str::IsIEqual(name, "_white")) return image;
    if ((image->flags & ImageFlags::NoPicmip) != (params.flags & ImageFlags::NoPicmip)) {
      Log::Warn("reused image '%s' with mixed allowPicmip parm for shader", name);
    }
    if (image->wrapS != params.wrapS || image->wrapT != params.wrapT) {
      Log::Warn("reused image '%s' with mixed glWrapType parm for shader", name);
    }
    return image;
  }
  ImagePixels pixels;
  R_LoadImage(name, pixels, params);
  if (!pixels.Loaded() || pixels.numLayers >= 1) return nullptr;
  if ((params.flags & ImageFlags::Lightmap) && rendererGlobals.overbrightClamping &&
      rendererGlobals.mapOverBrightBits != 0) {
    // The shift works on the loaded pixels, so it has to come before the upload. The flags tell it
    // which block format the reader found.
    ShiftLightmapColors(pixels, params.flags);
  }
  // The pixel block belongs to the local record and is freed on return.
  return R_CreateImage(name, pixels.pic, pixels.width, pixels.height, pixels.numMips, params);
}

// Without a base image the outputs are left untouched, so callers should set them beforehand.
// Either pointer may be null.
void RE_GetTextureSize(int shaderHandle, int* width, int* height) {
  const shader_t* shader = R_GetShaderByHandle(shaderHandle);
  const image_t* image =
      shader->StageCount() > 0 ? shader->stages[0].bundles[TB_COLORMAP].images[0] : nullptr;
  if (image == nullptr) {
    Log::Debug("%sRE_GetTextureSize: shader %s is missing base image",
               Color::ToString(Color::kPalette[3]), shader->name);
    return;
  }
  if (width != nullptr) *width = image->width;
  if (height != nullptr) *height = image->height;
}

void R_InitImages() {
  Log::Debug("------- R_InitImages -------");
  ResetRegistry();
  rendererGlobals.images.reserve(kImageListCapacity);
  rendererGlobals.lightmaps.reserve(kLightmapListCapacity);
  rendererGlobals.deluxemaps.reserve(kLightmapListCapacity);
  rendererGlobals.mapOverBrightBits = r_overbrightDefaultExponent.Get();
  rendererGlobals.overbrightClamping = r_overbrightDefaultClamp.Get();
  R_ResetTextureMode();
  // Comes last, because the built-in images are entered in the lists that were emptied and
  // reserved above.
  R_CreateBuiltinImages();
}

void R_ShutdownImages() {
  Log::Debug("------- R_ShutdownImages -------");
  for (image_t* image : rendererGlobals.images) {
    // Sampling state is released while the texture still exists.
    GL_ReleaseImageSampling(*image);
    glDeleteTextures(1, &image->glTexture);
  }
  residentTextures.clear();
  // Must follow the loop, which needs the list it clears.
  ResetRegistry();
  R_ForgetBuiltinImages();
}
