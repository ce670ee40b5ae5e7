// The GLSL files the build embeds (a generated table, see EmbedShaders.cmake).
#pragma once

#include <cstddef>

struct BuiltInFile {
  const char* name;
  const char* text;
  std::size_t size;
};

extern const BuiltInFile kBuiltInFiles[];
extern const std::size_t kBuiltInFileCount;
