// Skin files: pairs of a surface name and a shader name, or of an "md3_..." model type and a
// model name, read with the skin token reader. Pure text handling; the registry looks the shaders
// up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxSkinSurfaces = 32;
constexpr int kMaxSkinModels = 5;
constexpr int kSkinTokenSize = 1024;

struct skinTextSurface_t {
  std::string name;  // lower-cased, at most 63 characters
  std::string shader;
};

struct skinTextModel_t {
  std::string type;  // as written, at most 63 characters
  std::string model;
  int32_t hash;
};

struct skinText_t {
  std::vector<skinTextSurface_t> surfaces;
  std::vector<skinTextModel_t> models;
};

// The next token at *cursor, in a buffer shared by every call: comments skipped, a quoted token
// kept whole (1023 characters at most), a bare one ended by a comma or a blank (left at the
// cursor). The empty token at the end of the text, for a null cursor and for a bare word of
// kSkinTokenSize characters or more.
const char* R_ParseSkinToken(const char** cursor);

// Lines past kMaxSkinSurfaces surfaces or kMaxSkinModels models are ignored with one warning
// naming skinName.
void R_ParseSkinText(const char* text, const char* skinName, skinText_t& out);

// The hash of an "md3_..." model type (its first 63 characters).
int32_t R_SkinModelTypeHash(const char* type);
