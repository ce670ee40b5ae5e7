// A material buffer's words as the GL holds them, for the tests that read the buffers back.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/renderer/gl/GLLoader.h"
#include "engine/renderer/material/MaterialSystem.h"

inline std::vector<uint32_t> Stored(GLenum target, const MaterialBuffer& buffer) {
  std::vector<uint32_t> words(std::size_t(buffer.bytes / 4));
  glBindBuffer(target, buffer.name);
  glGetBufferSubData(target, 0, GLsizeiptr(buffer.bytes), words.data());
  glBindBuffer(target, 0);
  return words;
}
