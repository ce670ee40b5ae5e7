// Vertex and index buffer records, their binding through the state cache, and where the
// tessellator's batch sits in its streaming buffers.
//
// Binding runs on the thread that holds the context.
#pragma once

#include <cstdint>

#include "engine/renderer/gl/GLLoader.h"

// Vertex attributes: GLSL location n is bit n.
enum : int {
  ATTR_INDEX_POSITION,
  ATTR_INDEX_TEXCOORD,
  ATTR_INDEX_QTANGENT,
  ATTR_INDEX_COLOR,
  ATTR_INDEX_BONE_FACTORS,
  // The second animation frame of a vertex-animated buffer.
  ATTR_INDEX_POSITION2,
  ATTR_INDEX_QTANGENT2,
  ATTR_INDEX_MAX
};
constexpr uint32_t ATTR_POSITION = 1u << ATTR_INDEX_POSITION;
constexpr uint32_t ATTR_TEXCOORD = 1u << ATTR_INDEX_TEXCOORD;
constexpr uint32_t ATTR_QTANGENT = 1u << ATTR_INDEX_QTANGENT;
constexpr uint32_t ATTR_COLOR = 1u << ATTR_INDEX_COLOR;
constexpr uint32_t ATTR_BONE_FACTORS = 1u << ATTR_INDEX_BONE_FACTORS;
constexpr uint32_t ATTR_POSITION2 = 1u << ATTR_INDEX_POSITION2;
constexpr uint32_t ATTR_QTANGENT2 = 1u << ATTR_INDEX_QTANGENT2;

// Where one attribute lies in a vertex buffer.
struct vboAttributeLayout_t {
  GLint numComponents;
  GLenum componentType;
  GLboolean normalize;
  GLsizei stride;
  GLsizei offset;
  GLsizei frameOffset;  // bytes between two animation frames
};

constexpr int kMaxBufferName = 96;

struct VBO {
  char name[kMaxBufferName];
  GLuint buffer;
  uint32_t size;  // bytes
  uint32_t vertexCount;
  uint32_t frameCount;
  vboAttributeLayout_t attribs[ATTR_INDEX_MAX];
  uint32_t attribBits;  // which layouts are valid
  GLenum usage;
};

struct IBO {
  char name[kMaxBufferName];
  GLuint buffer;
  uint32_t size;        // bytes
  uint32_t indexCount;  // 32-bit indexes
};

using glIndex_t = uint32_t;

// The most one tessellator batch holds.
constexpr int kMaxBatchVertexes = 10000;
constexpr int kMaxBatchIndexes = 60000;

// One vertex of the streaming layout (40 bytes).
struct shaderVertex_t {
  float xyz[3];
  uint8_t color[4];
  int16_t qtangents[4];
  float texCoords[4];
};
static_assert(sizeof(shaderVertex_t) == 40);

// The tessellator's batch in the streaming buffers (shared with the tessellator).
struct TessStream {
  // The CPU arrays: the batch is built there when the buffers cannot be mapped or when asked.
  shaderVertex_t* vertsBuffer;
  glIndex_t* indexesBuffer;
  // Where the batch is written: the CPU arrays or a mapped window; null while not mapped.
  shaderVertex_t* verts;
  glIndex_t* indexes;
  uint32_t numVertexes;
  uint32_t numIndexes;
  VBO* vbo;
  IBO* ibo;
  // Elements written into each streaming buffer so far.
  uint32_t vertsWritten;
  uint32_t indexesWritten;
  // The first vertex and index of the batch last uploaded.
  uint32_t vertexBase;
  uint32_t indexBase;
  // The batch holds skinned vertices.
  bool skinned;
};
extern TessStream tessStream;

// Null drops the game. Binding another buffer forgets the attribute pointers set for the last.
void R_BindVBO(VBO* vbo);
void R_BindNullVBO();
// Null drops the game.
void R_BindIBO(IBO* ibo);
void R_BindNullIBO();

// Points the attributes of mask at the bound vertex buffer and enables exactly them; fatal when
// no buffer is bound.
void GL_VertexAttribPointers(uint32_t mask);
