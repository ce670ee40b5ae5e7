/*
 * Fills one glyph block of a font. R_BuildGlyphBlock gives the face to the packer with a
 * PageUpload as its sink, and the packer calls back for each finished page. Each call turns the
 * coverage into a texture, registers a shader for it and writes the handle into the glyphs placed
 * on that page. A block that yields no glyphs is set to the shared empty block, so that it is not
 * tried again.
 */
#include "engine/renderer/fonts/GlyphBlocks.h"

#include <memory>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Zone.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/fonts/GlyphPacking.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/Image.h"
#include "engine/renderer/images/ImageRegistry.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"

namespace {

glyph_t emptyBlock[kGlyphsPerBlock];

image_t* UploadImage(const std::string& name, const GlyphPage& page, int height) {
  std::unique_ptr<std::uint8_t, ZoneFree> rgba(static_cast<std::uint8_t*>(
      Z_AllocUninit(std::size_t(kGlyphPageSize) * std::size_t(height) * 4)));
  R_GlyphPageToRGBA(page.coverage, height, rgba.get());
  image_t* image = R_AllocImage(name.c_str(), true);
  image->width = image->uploadedWidth = kGlyphPageSize;
  image->height = image->uploadedHeight = std::uint16_t(height);
  image->internalFormat = GL_RGBA;
  image->flags = ImageFlags::NoPicmip;
  image->filter = FilterType::LINEAR;
  image->wrapS = image->wrapT = WrapType::CLAMP;
  GL_BindToChange(image);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kGlyphPageSize, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               rgba.get());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  GL_Unbind(image);
  return image;
}

class PageUpload final : public GlyphPageSink {
 public:
  PageUpload(const font_t& font, int block) : font_(font), block_(block) {}

  void Upload(const GlyphPage& page) override {
    R_SyncRenderThread();
    const int height = R_GlyphPageHeight(page.usedHeight);
    // The packer computes t for 512 rows, but the texture may be shorter. With 128 rows the factor
    // is 4, so a glyph ending at row 64 goes from t1 = 0.125 to 0.5.
    const float rescale = float(kGlyphPageSize) / float(height);
    for (int slot = page.first; slot < page.end; ++slot) {
      page.records[slot].t0 *= rescale;
      page.records[slot].t1 *= rescale;
    }
    const std::string name =
        Str::Format("%s_%i_%i_%i.png", font_.name, block_, page.index, font_.pointSize);
    // The image registry refuses longer names; the page's glyphs then stay without a shader.
    if (name.size() >= kMaxImageName) {
      Log::Warn("R_UploadGlyphPage: glyph page name '%s' is too long", name);
      return;
    }
    image_t* image = UploadImage(name, page, height);
    const qhandle_t shader = RE_RegisterShaderFromImage(name.c_str(), image);
    for (int slot = page.first; slot < page.end; ++slot) {
      // Glyphs left out of the page keep shader 0, which makes the lookup fall back to U+FFFD.
      if (!page.placed[slot]) continue;
      glyph_t& glyph = page.records[slot];
      glyph.shader = shader;
      // The records keep 31 characters of the name.
      T_strncpyz(glyph.shaderName, name.c_str(), int(sizeof(glyph.shaderName)));
    }
  }

 private:
  const font_t& font_;
  int block_;
};

}  // namespace

glyph_t* R_EmptyGlyphBlock() { return emptyBlock; }

void R_BuildGlyphBlock(font_t* font, int block) {
  if (block < 0 || block >= kGlyphBlocks || font->glyphBlocks[block] != nullptr) return;
  glyph_t* records = nullptr;
  // A pre-rendered font has no face: its block 0 was loaded from the file, and any other block
  // becomes the empty one.
  if (font->face != nullptr) {
    PageUpload upload(*font, block);
    records = R_PackGlyphBlock(font->face, block, upload);
  }
  font->glyphBlocks[block] = records != nullptr ? records : emptyBlock;
}
