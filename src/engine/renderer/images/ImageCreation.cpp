/*
 * Turns pixel data into GL images. NewImage waits for the render thread, allocates the record and
 * fills in target, size and parameters; this must precede R_UploadImage, which gets the size
 * through the record and not as arguments. Exported adds the optional KTX dump as the last step,
 * after the upload. The three creators differ in target, layer count and how they lay out the
 * pixel pointers.
 */
#include "engine/renderer/images/ImageCreation.h"

#include <vector>

#include "engine/core/Log.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/images/ImageUpload.h"
#include "engine/renderer/images/KtxExport.h"
#include "engine/renderer/settings/LegacyCvars.h"

namespace {

constexpr const char* kExportDirectory = "texexp/";
constexpr std::size_t kMaxExportPath = 1023;
constexpr int kCubeFaces = 6;

image_t* NewImage(const char* name, GLenum target, int width, int height, int layers,
                  const imageParams_t& params) {
  R_SyncRenderThread();
  image_t* image = R_AllocImage(name, true);
  image->glTarget = target;
  image->texture->glTarget = target;
  // The record holds 16-bit sizes, so width, height and layers must not exceed 65535; 65536 would
  // become 0.
  image->width = uint16_t(width);
  image->height = uint16_t(height);
  image->layerCount = uint16_t(layers);
  image->flags = params.flags;
  image->filter = params.filter;
  image->wrapS = params.wrapS;
  image->wrapT = params.wrapT;
  return image;
}

image_t* Exported(image_t* image) {
  if (r_exportTextures->integer != 0) R_ExportTexture(image);
  return image;
}

bool Exportable(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-';
}

}  // namespace

image_t* R_CreateImage(const char* name, const std::uint8_t* const* pixels, int width, int height,
                       int numMips, const imageParams_t& params) {
  Log::Debug("Creating image %s (%d×%d, %d mips)", name, width, height, numMips);
  image_t* image = NewImage(name, GL_TEXTURE_2D, width, height, 1, params);
  R_UploadImage(name, pixels, 1, numMips, image, params);
  return Exported(image);
}

image_t* R_Create3DImage(const char* name, const std::uint8_t* pixels, int width, int height,
                         int depth, const imageParams_t& params) {
  image_t* image = NewImage(name, GL_TEXTURE_3D, width, height, depth, params);
  std::vector<const std::uint8_t*> slices;
  if (pixels != nullptr) {
    // Each slice starts width × height × 4 bytes after the one before, 1024 bytes for 16×16.
    for (int slice = 0; slice < depth; ++slice) {
      slices.push_back(pixels + std::size_t(slice) * std::size_t(width) * std::size_t(height) * 4);
    }
  }
  // Null pixels are passed on as an explicit null, since data() of an empty vector need not be
  // null.
  R_UploadImage(name, pixels != nullptr ? slices.data() : nullptr, depth, 1, image, params);
  return Exported(image);
}

image_t* R_CreateCubeImage(const char* name, const std::uint8_t* const* faces, int width,
                           int height, const imageParams_t& params) {
  image_t* image = NewImage(name, GL_TEXTURE_CUBE_MAP, width, height, kCubeFaces, params);
  R_UploadImage(name, faces, kCubeFaces, 1, image, params);
  return Exported(image);
}

void R_ExportTexture(image_t* image) {
  std::string path = std::string(kExportDirectory) + image->name + ".ktx";
  if (path.size() > kMaxExportPath) path.resize(kMaxExportPath);
  // Starts after the prefix to keep its slash. A slash in the name is replaced, so the file lands
  // directly in that directory: 'gfx/a_b' gives 'texexp/gfxzazb.ktx'.
  for (std::size_t i = std::string_view(kExportDirectory).size(); i < path.size(); ++i) {
    if (!Exportable(path[i])) path[i] = 'z';
  }
  SaveImageKTX(path, image);
}
