/*
 * Turns skin text into name pairs with a one-token reader. R_ParseSkinText moves a cursor through
 * the text, calling R_ParseSkinToken twice for a pair and once for a tag line, and sorts the pairs
 * into surfaces and models. The reader writes into one static buffer, so a token has to be copied
 * before the next call and two threads can't parse at once.
 */
#include "engine/renderer/models/skins/SkinText.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "engine/core/Log.h"

namespace {

char token[kSkinTokenSize];

// Past blanks and comments; null at the end of the text.
const char* SkipSpace(const char* p) {
  for (;;) {
    while (*p && static_cast<unsigned char>(*p) <= ' ') p++;
    if (!*p) return nullptr;
    if (p[0] == '/' && p[1] == '/') {
      while (*p && *p != '\n') p++;
    } else if (p[0] == '/' && p[1] == '*') {
      const char* end = std::strstr(p + 2, "*/");
      // An unclosed block comment runs to the terminator, so the next round returns null.
      p = end ? end + 2 : p + std::strlen(p);
    } else {
      return p;
    }
  }
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

const char* R_ParseSkinToken(const char** cursor) {
  token[0] = '\0';
  if (!*cursor) return token;
  const char* p = SkipSpace(*cursor);
  if (!p) return token;

  std::size_t length = 0;
  if (*p == '"') {
    p++;
    while (*p && *p != '"') {
      if (length < kSkinTokenSize - 1) token[length++] = *p;
      p++;
    }
    if (*p == '"') p++;
  } else {
    while (*p && *p != ',' && static_cast<unsigned char>(*p) > ' ') {
      // An overlong bare word is still counted and stepped over, but not stored past the buffer.
      if (length < kSkinTokenSize) token[length] = *p;
      length++;
      p++;
    }
    if (length >= kSkinTokenSize) length = 0;
  }
  token[length] = '\0';
  *cursor = p;
  return token;
}

void R_ParseSkinText(const char* text, const char* skinName, skinText_t& out) {
  bool warned = false;
  while (text && *text) {
    // Copied at once, because reading the second token overwrites the buffer.
    const std::string first = std::string(R_ParseSkinToken(&text)).substr(0, 63);
    // Trailing blanks leave *text nonzero while the reader finds nothing and keeps the cursor
    // where it is; without this break the loop would never end.
    if (first.empty()) break;
    if (*text == ',') text++;
    if (strncasecmp(first.c_str(), "tag_", 4) == 0) continue;

    const bool model = strncasecmp(first.c_str(), "md3_", 4) == 0;
    const std::string second = R_ParseSkinToken(&text);
    const bool full =
        model ? out.models.size() == kMaxSkinModels : out.surfaces.size() == kMaxSkinSurfaces;
    if (full) {
      if (!warned)
        Log::Warn("RE_RegisterSkin: %s has more than %i surfaces or %i models, the rest is ignored",
                  skinName, kMaxSkinSurfaces, kMaxSkinModels);
      warned = true;
    } else if (model) {
      out.models.push_back({first, second, R_SkinModelTypeHash(first.c_str())});
    } else {
      out.surfaces.push_back({Lower(first), second});
    }
  }
}

int32_t R_SkinModelTypeHash(const char* type) {
  // Unsigned, so that the negative products of bytes above 127 wrap in a defined way.
  uint32_t sum = 0;
  for (int i = 0; i < 63 && type[i]; i++)
    sum +=
        static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(type[i])) * (i + 119));
  const auto h = static_cast<int32_t>(sum);
  return h ^ (h >> 10) ^ (h >> 20);
}
