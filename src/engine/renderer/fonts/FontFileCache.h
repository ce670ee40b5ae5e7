// The font files FreeType faces are made from, read once and shared between the faces of every
// size of a file: 16 entries, reference-counted, keyed by the file name as registered.
//
// Main thread only.
#pragma once

#include <string>

constexpr int kMaxFontFiles = 16;

struct FontFile {
  const void* data;
  int size;
};

// The bytes of the file with one more reference; null data after the warning "RE_RegisterFont:
// Unable to read font file %s" when it is missing, empty or no entry is free.
FontFile R_AcquireFontFile(const std::string& name);
// Drops one reference of the entry holding data; the last frees the bytes.
void R_ReleaseFontFile(const void* data);
// Entries in use, for the tests of shutdown and restarts.
int R_FontFilesInUse();
