#include "engine/renderer/images/ImageHash.h"

#include <array>

#include "engine/renderer/gl/Image.h"

namespace {

constexpr uint32_t kHashFactorBase = 119;

// Bucket heads, newest first through hashNext.
std::array<image_t*, kImageHashSize> imageHash;

char FoldedChar(char c) {
  if (c >= 'A' && c <= 'Z') return char(c - 'A' + 'a');
  return c == '\\' ? '/' : c;
}

// Case and the two slashes ignored, at most the length of a record's name.
bool SameName(const char* a, const char* b) {
  for (int i = 0; i < kMaxImageName; ++i) {
    if (FoldedChar(a[i]) != FoldedChar(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

}  // namespace

uint32_t R_ImageNameHash(const char* name) {
  uint32_t hash = 0;
  for (uint32_t i = 0; name[i] != '\0'; ++i) {
    hash += uint32_t(std::uint8_t(FoldedChar(name[i]))) * (i + kHashFactorBase);
  }
  return hash & (kImageHashSize - 1);
}

void R_LinkImageIntoHash(image_t* image) {
  image_t*& head = imageHash[R_ImageNameHash(image->name)];
  image->hashNext = head;
  head = image;
}

image_t* R_FindImage(const char* name, uint32_t glTarget) {
  for (image_t* image = imageHash[R_ImageNameHash(name)]; image != nullptr;
       image = image->hashNext) {
    if (image->glTarget == glTarget && SameName(image->name, name)) return image;
  }
  return nullptr;
}

void R_ClearImageHash() { imageHash.fill(nullptr); }
