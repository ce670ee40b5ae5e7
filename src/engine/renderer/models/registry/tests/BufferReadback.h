// Static buffers read back from the driver for the loaders' tests, and one attribute of one
// vertex in the bytes of a vertex buffer.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/renderer/buffers/VertexBuffers.h"

namespace TestSupport {

inline std::vector<uint8_t> StoredBytes(VBO* vbo) {
  std::vector<uint8_t> bytes(vbo->size);
  R_BindVBO(vbo);
  glGetBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(bytes.size()), bytes.data());
  R_BindNullVBO();
  return bytes;
}

inline std::vector<glIndex_t> StoredIndexes(IBO* ibo, std::size_t count) {
  std::vector<glIndex_t> indexes(count);
  R_BindIBO(ibo);
  glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, GLsizeiptr(count * sizeof(glIndex_t)),
                     indexes.data());
  R_BindNullIBO();
  return indexes;
}

template <typename T, std::size_t N>
std::array<T, N> AttributeAt(const std::vector<uint8_t>& bytes, const vboAttributeLayout_t& layout,
                             uint32_t vertex, uint32_t frame = 0) {
  std::array<T, N> values;
  std::memcpy(values.data(),
              bytes.data() + layout.offset + vertex * layout.stride + frame * layout.frameOffset,
              sizeof values);
  return values;
}

}  // namespace TestSupport
