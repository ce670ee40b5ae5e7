#include "engine/renderer/images/ImageHash.h"

#include <array>
#include <cstring>

#include "engine/renderer/gl/Image.h"

namespace {

constexpr uint32_t kHashFactorBase = 119;

// Bucket heads, newest first through hashNext.
std::array<image_t*, kImageHashSize> imageHash;

// Every byte folded: letters to lower case, '\\' to '/'. A table, as lookups run per character.
constexpr std::array<std::uint8_t, 256> kFolded = [] {
  std::array<std::uint8_t, 256> folded{};
  for (int c = 0; c < 256; ++c) {
    folded[std::size_t(c)] = c >= 'A' && c <= 'Z' ? std::uint8_t(c - 'A' + 'a')
                             : c == '\\'          ? std::uint8_t('/')
                                                  : std::uint8_t(c);
  }
  return folded;
}();

std::uint8_t Folded(char c) { return kFolded[std::uint8_t(c)]; }

// Case and the two slashes ignored, at most the length of a record's name.
bool SameName(const char* a, const char* b) {
  for (int i = 0; i < kMaxImageName; ++i) {
    if (a[i] != b[i] && Folded(a[i]) != Folded(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

}  // namespace

uint32_t R_ImageNameHash(const char* name) {
  uint32_t hash = 0;
  for (uint32_t i = 0; name[i] != '\0'; ++i) {
    hash += uint32_t(Folded(name[i])) * (i + kHashFactorBase);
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
    // Names mostly come back as they were first given: the plain comparison is the quick one.
    if (image->glTarget == glTarget &&
        (std::strcmp(image->name, name) == 0 || SameName(image->name, name))) {
      return image;
    }
  }
  return nullptr;
}

void R_ClearImageHash() { imageHash.fill(nullptr); }
