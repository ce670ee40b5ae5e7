/*
 * Uploads a playing video's current frame into its cinematic image and binds that image for a
 * stage. GL_BindVideoFrame checks the record, then chooses between a whole upload, which defines
 * the texture's storage anew, and an update of storage that already has the right size. A frame
 * that is neither new nor resized is only bound.
 */
#include "engine/renderer/backend/tess/VideoFrames.h"

#include <cstddef>

#include "engine/core/System.h"
#include "engine/renderer/cinematics/Videos.h"
#include "engine/renderer/gl/GLConfig.h"
#include "engine/renderer/gl/GLErrors.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/gl/TextureSampling.h"
#include "engine/renderer/state/RendererGlobals.h"

namespace {

// A bindless handle fixes its texture's storage: a new size needs a new texture object.
void ReplaceTexture(image_t& image) {
  GL_ReleaseImageSampling(image);
  glDeleteTextures(1, &image.glTexture);
  glGenTextures(1, &image.glTexture);
  // The texture record keeps its own copy of the GL name, which would otherwise still be the
  // deleted one.
  image.texture->glTexture = image.glTexture;
}

void UploadWhole(image_t& image, const RoqVideo& video) {
  if (image.texture->hasBindlessHandle) ReplaceTexture(image);
  GL_BindToChange(&image);
  image.width = image.uploadedWidth = uint16_t(video.width);
  image.height = image.uploadedHeight = uint16_t(video.height);
  image.internalFormat = GL_RGB8;
  image.filter = FilterType::LINEAR;
  image.wrapS = image.wrapT = WrapType::EDGE_CLAMP;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, video.width, video.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               video.currentFrame.data());
  GL_SetImageSampling(image);
}

void UpdateInPlace(image_t& image, const RoqVideo& video) {
  GL_BindToChange(&image);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, video.width, video.height, GL_RGBA, GL_UNSIGNED_BYTE,
                  video.currentFrame.data());
}

}  // namespace

uint64_t GL_BindVideoFrame(int unit, unsigned videoHandle) {
  const RoqVideo& video = R_VideoRecord(videoHandle);
  // Four bytes per pixel, computed as size_t to match the buffer's size: 640 by 480 needs
  // 1,228,800 bytes.
  const std::size_t frameBytes = std::size_t(video.width) * std::size_t(video.height) * 4;
  if (video.state != RoqVideo::PLAYING || video.width <= 0 || video.height <= 0 ||
      video.currentFrame.size() != frameBytes) {
    Sys::Drop("CIN_UploadCinematic called with video in bad state");
  }
  image_t& image = *rendererGlobals.cinematicImage[videoHandle];
  if (!glConfigExt.usingBindlessTextures) GL_SelectTexture(unit);
  const bool newFrame = R_TakeNewVideoFrame(videoHandle);
  // UploadWhole records the size it stored, so later frames of the same size skip it and go in
  // place.
  if (image.uploadedWidth != video.width || image.uploadedHeight != video.height) {
    UploadWhole(image, video);
  } else if (newFrame) {
    UpdateInPlace(image, video);
  }
  GL_CheckErrors(__FILE__, __LINE__);
  return GL_BindToTMU(unit, &image);
}
