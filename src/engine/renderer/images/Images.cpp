/*
 * Makes single-level GL textures and deletes them at shutdown. R_InitImages reserves the list in
 * rendererGlobals and has the built-in images made. R_CreateImage appends its image to that list,
 * and R_ShutdownImages walks the same list to delete the textures, so a texture missing from it
 * would not be deleted here. The image_t records are hunk memory and are not freed by this code.
 */
#include "engine/renderer/images/Images.h"

#include "engine/core/Hunk.h"
#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/RenderTargets.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

constexpr std::size_t kImageListCapacity = 4096;
constexpr GLfloat kWhiteBorder[4] = {1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

image_t* R_CreateImage(const char* name, int width, int height, int depth,
                       const ImageFormat& format, const void* pixels) {
  R_SyncRenderThread();
  auto* image = static_cast<image_t*>(Hunk_Alloc(int(sizeof(image_t))));
  T_strncpyz(image->name, name, int(sizeof(image->name)));
  image->type = format.target;
  image->width = image->uploadWidth = uint16_t(width);
  image->height = image->uploadHeight = uint16_t(height);
  glGenTextures(1, &image->texnum);
  GL_Bind(image);
  if (format.target == GL_TEXTURE_3D) {
    glTexImage3D(GL_TEXTURE_3D, 0, GLint(format.internalFormat), width, height, depth, 0,
                 format.format, format.type, pixels);
  } else {
    glTexImage2D(format.target, 0, GLint(format.internalFormat), width, height, 0, format.format,
                 format.type, pixels);
  }
  // With level 0 as the last level the texture is complete as it stands. GL's default maximum of
  // 1000 would leave it incomplete under a mipmapped filter.
  glTexParameteri(format.target, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(format.target, GL_TEXTURE_MIN_FILTER, GLint(format.filter));
  glTexParameteri(format.target, GL_TEXTURE_MAG_FILTER, GLint(format.filter));
  for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) {
    glTexParameteri(format.target, wrap, GLint(format.wrap));
  }
  if (format.wrap == GL_CLAMP_TO_BORDER) {
    glTexParameterfv(format.target, GL_TEXTURE_BORDER_COLOR, kWhiteBorder);
  }
  rendererGlobals.images.push_back(image);
  return image;
}

void R_InitImages() {
  Log::Debug("------- R_InitImages -------");
  rendererGlobals.images.reserve(kImageListCapacity);
  R_CreateBuiltinImages();
}

void R_ShutdownImages() {
  Log::Debug("------- R_ShutdownImages -------");
  for (image_t* image : rendererGlobals.images) {
    // Residency has to end while the texture still exists, since the handle is of no use once the
    // texture is deleted.
    if (image->texture.resident) glMakeTextureHandleNonResidentARB(image->texture.bindlessHandle);
    glDeleteTextures(1, &image->texnum);
  }
  rendererGlobals.images.clear();
  residentTextures.clear();
}
