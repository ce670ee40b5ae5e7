// A FreeType face of a font file at a size (72 dpi), made apart from the renderer's own library,
// for the tests and benchmarks to compare the renderer's glyphs with.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fstream>
#include <iterator>
#include <string>

namespace FontTest {

inline std::string ReadFontFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FreeTypeFace {
 public:
  FreeTypeFace(const char* path, int pointSize) : bytes_(ReadFontFile(path)) {
    FT_Init_FreeType(&library_);
    FT_New_Memory_Face(library_, reinterpret_cast<const FT_Byte*>(bytes_.data()),
                       FT_Long(bytes_.size()), 0, &face_);
    FT_Set_Char_Size(face_, pointSize * 64, pointSize * 64, 72, 72);
  }
  ~FreeTypeFace() {
    FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FreeTypeFace(const FreeTypeFace&) = delete;
  FreeTypeFace& operator=(const FreeTypeFace&) = delete;

  FT_Face Get() const { return face_; }

 private:
  std::string bytes_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

}  // namespace FontTest
