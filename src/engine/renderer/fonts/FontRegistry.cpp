/*
 * Hands out fonts from a fixed table of slots, where a reference count of 0 marks a slot as free.
 * Registering looks for a slot with the same short name and size, then tries a pre-rendered file,
 * then a FreeType face whose bytes come from the font file cache. Glyph queries build further
 * blocks of a face as they are needed. At shutdown the slots are released before the FreeType
 * library, because the faces belong to it.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "engine/core/Log.h"
#include "engine/core/String.h"
#include "engine/core/Zone.h"
#include "engine/filesystem/FileHandles.h"
#include "engine/renderer/commands/Execution.h"
#include "engine/renderer/fonts/FontFileCache.h"
#include "engine/renderer/fonts/Fonts.h"
#include "engine/renderer/fonts/GlyphBlocks.h"
#include "engine/renderer/fonts/PrerenderedFont.h"
#include "engine/renderer/shaders/registry/ShaderRegistry.h"

namespace {

constexpr int kDefaultPointSize = 12;
constexpr int kDpi = 72;
constexpr int kReplacementCharacter = 0xFFFD;
constexpr int kLastCodePoint = 0x10FFFF;
constexpr int kFirstSurrogate = 0xD800;
constexpr int kLastSurrogate = 0xDFFF;

FT_Library freeTypeLibrary = nullptr;
font_t fonts[kMaxFonts];
int references[kMaxFonts];

// Cuts at the first dot, so "serif.ttf" becomes "serif"; a name without a dot is kept whole. At
// most 63 characters stay, which leaves room for the terminator in font_t::name.
std::string ShortName(const char* fontName) {
  std::string name(fontName);
  name = name.substr(0, name.find('.'));
  if (name.size() >= kMaxFontName) name.resize(kMaxFontName - 1);
  return name;
}

// A pre-rendered font is named "<short name>#<size>", so that it is found again too.
bool Matches(const font_t& font, const std::string& shortName, int pointSize) {
  return font.pointSize == pointSize &&
         (Str::IsIEqual(font.name, shortName) ||
          Str::IsIEqual(font.name, Str::Format("%s#%d", shortName, pointSize)));
}

// A name given without an extension shares one file per size: "serif" at 16 gives
// fonts/fontImage_16.dat, while "serif.ttf" gives fonts/serif_16.dat.
std::string PrerenderedFileName(const char* fontName, const std::string& shortName, int size) {
  if (Str::IsIEqual(fontName, shortName)) return Str::Format("fonts/fontImage_%i.dat", size);
  return Str::Format("fonts/%s_%i.dat", shortName, size);
}

// The pre-rendered file of the font, when there is one of an accepted length.
bool LoadPrerendered(font_t& font, const std::string& fileName, const std::string& shortName,
                     int pointSize) {
  // The null buffer asks for the length alone, so a file of the wrong length is turned down before
  // its bytes are loaded.
  if (!R_IsPrerenderedFontLength(FS_ReadFile(fileName, nullptr))) return false;
  void* bytes = nullptr;
  const int length = FS_ReadFile(fileName, &bytes);
  if (bytes == nullptr) return false;
  PrerenderedFont file;
  const bool read = R_ReadPrerenderedFont(static_cast<const std::uint8_t*>(bytes),
                                          std::size_t(std::max(length, 0)), &file);
  FS_FreeFile(bytes);
  if (!read) return false;
  auto* block = static_cast<glyph_t*>(Z_Calloc(kGlyphsPerBlock, sizeof(glyph_t)));
  std::memcpy(block, file.glyphs, sizeof(file.glyphs));
  font.glyphBlocks[0] = block;
  font.height = file.height;
  font.pointSize = pointSize;
  font.glyphScale = file.glyphScale;
  T_strncpyz(font.name, Str::Format("%s#%d", shortName, pointSize).c_str(), kMaxFontName);
  for (glyph_t& glyph : std::span(block, kGlyphsPerBlock)) {
    glyph.shader = RE_RegisterShader(glyph.shaderName, ShaderFlags::NoPicMip);
  }
  return true;
}

// FreeType does not copy the bytes of a memory face, so the cache reference is held in faceData
// for as long as the face lives. On failure the face goes first, then the file.
bool LoadFace(font_t& font, const char* fontName, const std::string& shortName, int pointSize) {
  const FontFile file = R_AcquireFontFile(fontName);
  if (file.data == nullptr) return false;
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(freeTypeLibrary, static_cast<const FT_Byte*>(file.data), file.size, 0,
                         &face) != 0) {
    Log::Warn("RE_RegisterFont: FreeType2, unable to allocate new face.");
    R_ReleaseFontFile(file.data);
    return false;
  }
  // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: size 12 passes 768 and gives 12
  // pixels per em.
  if (FT_Set_Char_Size(face, pointSize * 64, pointSize * 64, kDpi, kDpi) != 0) {
    Log::Warn("RE_RegisterFont: FreeType2, Unable to set face char size.");
    FT_Done_Face(face);
    R_ReleaseFontFile(file.data);
    return false;
  }
  T_strncpyz(font.name, shortName.c_str(), kMaxFontName);
  font.glyphScale = 64.0f / float(pointSize);
  font.pointSize = pointSize;
  font.face = face;
  font.faceData = file.data;
  // y_scale has 16 fraction bits and its product with font units 6 more, hence the division by
  // 2^22. At size 16 with 2048 units per em, y_scale is 32768; a face height of 2400 gives 18.75
  // pixels, times the scale of 4 makes 75.
  const double lineHeight = double(face->size->metrics.y_scale) * double(face->height) /
                            double(1 << 22) * double(font.glyphScale);
  font.height = std::int32_t(std::ceil(lineHeight));
  // Built at once because its first glyph is the fallback for every other block, and lookups
  // refuse a font without block 0.
  R_BuildGlyphBlock(&font, 0);
  return true;
}

// The face goes before the bytes it reads from. The shared empty block is in use by other fonts
// and must not be freed; a pre-rendered font has null faceData, which the cache ignores.
void Release(int slot) {
  font_t& font = fonts[slot];
  if (font.face != nullptr) FT_Done_Face(font.face);
  R_ReleaseFontFile(font.faceData);
  for (glyph_t*& block : font.glyphBlocks) {
    if (block != R_EmptyGlyphBlock()) Z_Free(block);
  }
  std::memset(&font, 0, sizeof(font));
  references[slot] = 0;
}

int SlotOf(const font_t* font) {
  for (int slot = 0; slot < kMaxFonts; ++slot) {
    if (font == &fonts[slot]) return slot;
  }
  return -1;
}

}  // namespace

font_t* RE_RegisterFont(const char* fontName, int pointSize) {
  R_SyncRenderThread();
  const std::string shortName = ShortName(fontName);
  if (pointSize < 1) pointSize = kDefaultPointSize;
  const std::string prerendered = PrerenderedFileName(fontName, shortName, pointSize);

  // The search runs through all slots before a free one is used, since a match may lie behind a
  // gap.
  int freeSlot = -1;
  for (int slot = 0; slot < kMaxFonts; ++slot) {
    if (references[slot] == 0) {
      if (freeSlot < 0) freeSlot = slot;
    } else if (Matches(fonts[slot], shortName, pointSize)) {
      ++references[slot];
      return &fonts[slot];
    }
  }
  if (freeSlot < 0) {
    Log::Warn("RE_RegisterFont: Too many fonts registered already.");
    return nullptr;
  }

  font_t& font = fonts[freeSlot];
  // LoadPrerendered writes to the font only after the file has been read, so when it fails
  // LoadFace still starts from a zeroed record.
  std::memset(&font, 0, sizeof(font));
  if (!LoadPrerendered(font, prerendered, shortName, pointSize)) {
    if (freeTypeLibrary == nullptr) {
      Log::Warn("RE_RegisterFont: FreeType not initialized.");
      return nullptr;
    }
    if (!LoadFace(font, fontName, shortName, pointSize)) {
      std::memset(&font, 0, sizeof(font));
      return nullptr;
    }
  }
  // Set last, so that a failed load leaves the slot free.
  references[freeSlot] = 1;
  return &font;
}

void R_UnregisterFont(int slot) {
  if (slot < 0 || slot >= kMaxFonts || references[slot] == 0) return;
  if (--references[slot] == 0) Release(slot);
}

void RE_UnregisterFont(font_t* font) {
  if (font != nullptr) {
    R_UnregisterFont(SlotOf(font));
    return;
  }
  for (int slot = 0; slot < kMaxFonts; ++slot) R_UnregisterFont(slot);
}

void R_GlyphForCodePoint(font_t* font, int codePoint, glyph_t* glyph) {
  if (SlotOf(font) < 0 || font->glyphBlocks[0] == nullptr) {
    *glyph = {};
    return;
  }
  const bool character = codePoint >= 0 && codePoint <= kLastCodePoint &&
                         codePoint != kReplacementCharacter &&
                         (codePoint < kFirstSurrogate || codePoint > kLastSurrogate);
  // The high bits pick the block and the low 8 the glyph: U+20AC is glyph 0xAC of block 0x20.
  // Anything that is not a character goes to glyph 0 of block 0, where U+FFFD is kept.
  const int block = character ? codePoint >> 8 : 0;
  const int slot = character ? codePoint & 0xff : 0;
  R_BuildGlyphBlock(font, block);
  // A zero shader marks a glyph that is missing, which also covers the whole shared empty block.
  const glyph_t& found = font->glyphBlocks[block][slot];
  *glyph = found.shader != 0 ? found : font->glyphBlocks[0][0];
}

void R_GlyphForUTF8(font_t* font, const char* text, glyph_t* glyph) {
  R_GlyphForCodePoint(font, T_UTF8_DecodeCodePoint(text), glyph);
}

void R_InitFreeType() {
  if (freeTypeLibrary != nullptr) return;
  if (FT_Init_FreeType(&freeTypeLibrary) != 0) {
    freeTypeLibrary = nullptr;
    Log::Warn("R_InitFreeType: Unable to initialize FreeType.");
  }
}

void R_ShutdownFonts() {
  for (int slot = 0; slot < kMaxFonts; ++slot) {
    if (references[slot] > 0) Release(slot);
  }
  if (freeTypeLibrary == nullptr) return;
  FT_Done_FreeType(freeTypeLibrary);
  freeTypeLibrary = nullptr;
}
